// Phone DSU pad reports as datagrams through the phone listener, ring and dispatcher to the
// DSU server and on to a subscribed client, against a bare UDP echo doing the same exchange
// (receive the report, send a 100-byte packet to the client) in the same run. Prints the
// send-to-receive latency of both (median and 99th percentile; goal: p99 added <= 1 ms) and
// the reports per second sustained with four pads, each with its own subscriber.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/byte_io.h"
#include "platform/net/ipv4.h"
#include "platform/store/store.h"
#include "service/core/dsu/dsu_packet.h"
#include "service/core/dsu/dsu_service.h"
#include "service/core/phone/phone_link.h"
#include "service/core/phone/phone_message_sinks.h"
#include "service/core/phone/phone_protocol.h"

namespace {

using namespace vantric;
using Clock = std::chrono::steady_clock;
constexpr int kLatencyCount = 20000;
constexpr int kRateCount = 100000;
constexpr int kPads = 4;
constexpr uint8_t kDsuPadReport = static_cast<uint8_t>(service::PhoneMsg::DsuPadReport);
// Where the timestamp sits in the 100-byte pad-data packet (the first pad bytes).
constexpr size_t kStampInPacket = 36;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

platform::Ipv4Address Loopback(uint16_t port) {
    platform::Ipv4Address a;
    platform::MakeIpv4Address("127.0.0.1", port, a);
    return a;
}

// Counts the pad-data packets that reach the subscribers and keeps their latencies.
struct Delivery {
    std::atomic<int> count{0};
    std::vector<int64_t> latencies;
    void Take(const uint8_t* packet, size_t length) {
        if (length < kStampInPacket + 8) return;
        int64_t sent;
        std::memcpy(&sent, packet + kStampInPacket, sizeof sent);
        const int n = count.fetch_add(1, std::memory_order_acq_rel);
        if (n < static_cast<int>(latencies.size())) latencies[n] = NowNs() - sent;
    }
};

class Subscribers {
public:
    Subscribers(int count, Delivery& delivery) : delivery_(delivery) {
        for (int i = 0; i < count; ++i) sockets_.push_back(platform::OpenUdpSocket("127.0.0.1", 0).socket);
        for (auto& s : sockets_)
            threads_.emplace_back([this, fd = s.fd()] {
                uint8_t buffer[256];
                while (!done_.load()) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n > 0) delivery_.Take(buffer, static_cast<size_t>(n));
                }
            });
    }
    ~Subscribers() {
        done_.store(true);
        for (auto& s : sockets_) s.Shutdown();
        for (auto& t : threads_) t.join();
    }
    int fd(int i) const { return sockets_[i].fd(); }
    uint16_t port(int i) const { return platform::BoundPort(sockets_[i].fd()); }

private:
    Delivery& delivery_;
    std::vector<platform::SocketHandle> sockets_;
    std::vector<std::thread> threads_;
    std::atomic<bool> done_{false};
};

// Sends count reports over the slots in turn, with at most window on their way; returns
// reports per second delivered.
double Drive(int fd, const platform::Ipv4Address& to, Delivery& d, int count, int window, int slots) {
    d.count.store(0);
    d.latencies.assign(static_cast<size_t>(count), 0);
    uint8_t message[1 + service::kDsuPadReportSize] = {kDsuPadReport};
    const auto start = Clock::now();
    for (int sent = 0; sent < count; ++sent) {
        while (sent - d.count.load(std::memory_order_acquire) >= window) std::this_thread::yield();
        message[1] = static_cast<uint8_t>(sent % slots);
        const int64_t now = NowNs();
        std::memcpy(message + 3, &now, sizeof now);
        ::sendto(fd, message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (d.count.load() < count && Clock::now() < deadline) std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (d.count.load() < count) std::printf("  (%d of %d delivered)\n", d.count.load(), count);
    return d.count.load() / seconds;
}

struct Percentiles {
    double median;
    double p99;
};

Percentiles Measure(std::vector<int64_t> l) {
    std::sort(l.begin(), l.end());
    return {l[l.size() / 2] / 1000.0, l[l.size() * 99 / 100] / 1000.0};
}

class DsuSinks : public service::PhoneMessageSinks {
public:
    explicit DsuSinks(service::DsuService& dsu) : dsu_(dsu) {}
    void PushDsuPadReport(std::span<const uint8_t> payload) override { dsu_.PushPadReport(payload); }

private:
    service::DsuService& dsu_;
};

std::vector<uint8_t> SubscribeRequest(uint8_t slot) {
    std::vector<uint8_t> packet;
    ByteWriter w(packet);
    w.Bytes("DSUC", 4);
    w.U16Le(service::kDsuProtocolVersion);
    w.U16Le(12);
    w.U32Le(0);
    w.U32Le(1);
    w.U32Le(static_cast<uint32_t>(service::DsuMsg::PadData));
    w.U8(0);
    w.U8(slot);
    w.Zeros(6);
    ByteWriter(packet.data() + 8, 4).U32Le(service::Crc32(packet));
    return packet;
}

}  // namespace

int main() {
    auto phone = platform::OpenUdpSocket("127.0.0.2", 0);

    // Bare echo: one thread receives each report and sends a 100-byte packet carrying its
    // pad bytes to the slot's subscriber.
    Delivery bare;
    Subscribers bareSubscribers(kPads, bare);
    auto echo = platform::OpenUdpSocket("127.0.0.1", 0);
    std::atomic<bool> done{false};
    std::thread echoThread([&] {
        uint8_t in[256];
        uint8_t out[service::kDsuMaxReply] = {};
        while (!done.load()) {
            const ssize_t n = ::recv(echo.socket.fd(), in, sizeof in, 0);
            if (n != 1 + static_cast<ssize_t>(service::kDsuPadReportSize)) continue;
            std::memcpy(out + kStampInPacket, in + 3, service::kDsuPadBytes);
            const auto to = Loopback(bareSubscribers.port(in[1] % kPads));
            ::sendto(echo.socket.fd(), out, sizeof out, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    });
    const auto echoTo = Loopback(platform::BoundPort(echo.socket.fd()));
    Drive(phone.socket.fd(), echoTo, bare, kLatencyCount, 1, 1);
    const Percentiles bareLatency = Measure(bare.latencies);
    const double bareRate = Drive(phone.socket.fd(), echoTo, bare, kRateCount, kPads, kPads);
    done.store(true);
    echo.socket.Shutdown();
    echoThread.join();

    // The service's path: phone link, dispatcher, DSU server.
    char folder[] = "/tmp/pads-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    platform::Store store;
    if (platform::Store::Open(std::string(folder) + "/registry.db", store) != 0) return 1;
    service::DsuService dsu("127.0.0.1", 0, store);
    dsu.EnsureDsuSlots(kPads - 1);
    Delivery linked;
    Subscribers subscribers(kPads, linked);
    for (int slot = 0; slot < kPads; ++slot) {
        const auto request = SubscribeRequest(static_cast<uint8_t>(slot));
        const auto to = Loopback(dsu.Port());
        ::sendto(subscribers.fd(slot), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
    }
    // The subscriptions are in once every slot takes a report.
    std::vector<uint8_t> probe(service::kDsuPadReportSize, 0);
    for (int slot = 0; slot < kPads; ++slot) {
        probe[0] = static_cast<uint8_t>(slot);
        while (dsu.PushPadReport(probe) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DsuSinks sinks(dsu);
    service::PhoneLinkContext context;
    context.sinks = &sinks;
    context.bindAddress = "127.0.0.1";
    ServicePorts ports;
    auto free = [] { return platform::BoundPort(platform::OpenUdpSocket("127.0.0.1", 0).socket.fd()); };
    ports.phone = free();
    ports.phoneSend = free();
    ports.session = free();
    context.ports = ports;
    service::PhoneLink link(std::move(context));
    if (!link.CreateUdpTransport()) return 1;
    link.StartThreads();
    link.SetPhoneTrafficEnabled(true);
    const auto linkTo = Loopback(ports.phone);
    Drive(phone.socket.fd(), linkTo, linked, kLatencyCount, 1, 1);
    const Percentiles linkLatency = Measure(linked.latencies);
    const double linkRate = Drive(phone.socket.fd(), linkTo, linked, kRateCount, kPads, kPads);
    link.Stop();
    dsu.DestroyDsuServer();
    std::remove((std::string(folder) + "/registry.db").c_str());

    std::printf("bare echo:  median %.1f us, p99 %.1f us; %.0f reports/s at %d pads\n", bareLatency.median,
                bareLatency.p99, bareRate, kPads);
    std::printf("DSU path:   median %.1f us, p99 %.1f us; %.0f reports/s at %d pads\n", linkLatency.median,
                linkLatency.p99, linkRate, kPads);
    std::printf("p99 added: %.1f us (goal <= 1000 us)\n", linkLatency.p99 - bareLatency.p99);
    return 0;
}
