// Phone DSU pad reports as datagrams through the phone listener, ring and dispatcher to the
// DSU server and on to a subscribed client, against a bare UDP echo doing the same exchange
// (receive the report, send a 100-byte packet to the client) in the same run. Prints the
// send-to-receive latency of both (median and 99th percentile; goal: p99 added <= 1 ms) and
// the reports per second sustained with four pads, each with its own subscriber. For the
// latency, where each report's time goes: from the phone's send to the report's hand-over
// (the dispatcher's sink, or the echo thread's receive), and from there to the subscriber's
// thread (of which the call that sends the packet); and each thread's time on a CPU and
// waiting for one meanwhile.
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/byte_io.h"
#include "bench/channel/thread_times.h"
#include "bench/screen/bench_stats.h"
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
// Where the timestamp sits in the 100-byte pad-data packet (the first pad bytes), and the
// report's number after it; in the phone's message they follow its type, slot and battery.
constexpr size_t kStampInPacket = 36;
constexpr size_t kNumberInPacket = kStampInPacket + 8;
constexpr size_t kStampInMessage = 3;
constexpr size_t kNumberInMessage = kStampInMessage + 8;
// The dispatcher's sink gets the message without its type byte.
constexpr size_t kNumberInPayload = kNumberInMessage - 1;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Clock readings of each report, by its number: sent by the phone, handed over (to the DSU
// sink by the dispatcher, or received by the bare echo thread), the call sending its packet
// on to the subscriber returned, received by the subscriber's thread.
struct Trace {
    explicit Trace(size_t n)
        : count(n),
          sent(new std::atomic<int64_t>[n]),
          handed(new std::atomic<int64_t>[n]),
          forwarded(new std::atomic<int64_t>[n]),
          received(new std::atomic<int64_t>[n]) {
        for (size_t i = 0; i < n; ++i) sent[i] = handed[i] = forwarded[i] = received[i] = 0;
    }
    static void Mark(std::atomic<int64_t>* at, size_t count, uint32_t number) {
        if (number < count) at[number].store(NowNs(), std::memory_order_relaxed);
    }
    size_t count;
    std::unique_ptr<std::atomic<int64_t>[]> sent, handed, forwarded, received;
};

uint32_t NumberAt(const uint8_t* bytes) {
    uint32_t number;
    std::memcpy(&number, bytes, sizeof number);
    return number;
}

platform::Ipv4Address Loopback(uint16_t port) {
    platform::Ipv4Address a;
    platform::MakeIpv4Address("127.0.0.1", port, a);
    return a;
}

// Counts the pad-data packets that reach the subscribers and marks their arrival.
struct Delivery {
    std::atomic<int> count{0};
    std::atomic<Trace*> trace{nullptr};
    void Take(const uint8_t* packet, size_t length) {
        Trace* t = trace.load(std::memory_order_acquire);
        if (length < kNumberInPacket + 4 || !t) return;
        Trace::Mark(t->received.get(), t->count, NumberAt(packet + kNumberInPacket));
        count.fetch_add(1, std::memory_order_acq_rel);
    }
};

class Subscribers {
public:
    Subscribers(int count, Delivery& delivery) : delivery_(delivery) {
        for (int i = 0; i < count; ++i) sockets_.push_back(platform::OpenUdpSocket("127.0.0.1", 0).socket);
        for (auto& s : sockets_)
            threads_.emplace_back([this, fd = s.fd()] {
                pthread_setname_np(pthread_self(), "subscriber");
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

// Sends trace.count reports over the slots in turn, with at most window on their way;
// returns reports per second delivered.
double Drive(int fd, const platform::Ipv4Address& to, Delivery& d, Trace& trace, int window, int slots) {
    const int count = static_cast<int>(trace.count);
    d.count.store(0);
    d.trace.store(&trace, std::memory_order_release);
    uint8_t message[1 + service::kDsuPadReportSize] = {kDsuPadReport};
    const auto start = Clock::now();
    for (int sent = 0; sent < count; ++sent) {
        while (sent - d.count.load(std::memory_order_acquire) >= window) std::this_thread::yield();
        message[1] = static_cast<uint8_t>(sent % slots);
        const int64_t now = NowNs();
        trace.sent[sent].store(now, std::memory_order_relaxed);
        std::memcpy(message + kStampInMessage, &now, sizeof now);
        const uint32_t number = static_cast<uint32_t>(sent);
        std::memcpy(message + kNumberInMessage, &number, sizeof number);
        ::sendto(fd, message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (d.count.load() < count && Clock::now() < deadline) std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    d.trace.store(nullptr, std::memory_order_release);
    if (d.count.load() < count) std::printf("  (%d of %d delivered)\n", d.count.load(), count);
    return d.count.load() / seconds;
}

struct Percentiles {
    double median;
    double p99;
};

// Send to subscriber of every report delivered, in µs.
std::vector<double> Latencies(const Trace& t) {
    std::vector<double> us;
    for (size_t i = 0; i < t.count; ++i) {
        if (t.received[i] != 0) us.push_back((t.received[i] - t.sent[i]) / 1000.0);
    }
    return us;
}

Percentiles Measure(const Trace& t) {
    const vantric::bench::Summary s = vantric::bench::Summarise(Latencies(t));
    return {s.median, s.p99};
}

// Each stage of the delivered reports: median and p99 of its own, and its mean over the
// reports whose whole latency is in the slowest 1 %, which is what makes the p99.
void PrintStages(const char* side, const Trace& t, const char* handedName, const char* forwardedName) {
    std::vector<size_t> delivered;
    for (size_t i = 0; i < t.count; ++i) {
        if (t.received[i] != 0 && t.handed[i] != 0 && t.forwarded[i] != 0) delivered.push_back(i);
    }
    if (delivered.empty()) return;
    std::sort(delivered.begin(), delivered.end(),
              [&](size_t a, size_t b) { return t.received[a] - t.sent[a] < t.received[b] - t.sent[b]; });
    const size_t slowFrom = delivered.size() * 99 / 100;
    std::printf("%s, where the time goes (median / p99 / mean over the slowest 1 %% of reports, %zu of them):\n", side,
                delivered.size() - slowFrom);
    struct Stage {
        const char* name;
        const std::atomic<int64_t>* from;
        const std::atomic<int64_t>* to;
    };
    const Stage stages[] = {{handedName, t.sent.get(), t.handed.get()},
                            {"-> subscriber's thread", t.handed.get(), t.received.get()},
                            {forwardedName, t.handed.get(), t.forwarded.get()}};
    for (const Stage& stage : stages) {
        std::vector<double> us;
        double slowSum = 0;
        for (size_t k = 0; k < delivered.size(); ++k) {
            const size_t i = delivered[k];
            const double spent = (stage.to[i] - stage.from[i]) / 1000.0;
            us.push_back(spent);
            if (k >= slowFrom) slowSum += spent;
        }
        const vantric::bench::Summary s = vantric::bench::Summarise(std::move(us));
        std::printf("  %-34s %8.1f / %8.1f / %8.1f us\n", stage.name, s.median, s.p99,
                    slowSum / static_cast<double>(delivered.size() - slowFrom));
    }
}

// The latency phase of one side: its trace, and each thread's CPU and queued time meanwhile.
struct LatencyRun {
    explicit LatencyRun(size_t n) : trace(n) {}
    Trace trace;
    std::vector<vantric::bench::ThreadTime> threads;
    double seconds = 0;
};

void RunLatency(LatencyRun& run, int fd, const platform::Ipv4Address& to, Delivery& d) {
    const vantric::bench::ThreadTimes before = vantric::bench::SnapshotThreadTimes();
    const auto start = Clock::now();
    Drive(fd, to, d, run.trace, 1, 1);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.threads = vantric::bench::ThreadTimesBetween(before, vantric::bench::SnapshotThreadTimes());
}

// The dispatcher's sink: the report handed over, then sent on by the DSU server.
class DsuSinks : public service::PhoneMessageSinks {
public:
    explicit DsuSinks(service::DsuService& dsu) : dsu_(dsu) {}
    void PushDsuPadReport(std::span<const uint8_t> payload) override {
        const uint32_t number =
            payload.size() >= kNumberInPayload + 4 ? NumberAt(payload.data() + kNumberInPayload) : UINT32_MAX;
        Trace* trace = trace_.load(std::memory_order_acquire);
        if (trace) Trace::Mark(trace->handed.get(), trace->count, number);
        dsu_.PushPadReport(payload);
        if (trace) Trace::Mark(trace->forwarded.get(), trace->count, number);
    }
    void Follow(Trace* trace) { trace_.store(trace, std::memory_order_release); }

private:
    service::DsuService& dsu_;
    std::atomic<Trace*> trace_{nullptr};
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
    pthread_setname_np(pthread_self(), "phone sender");
    vantric::bench::PrintLoadAverage();
    auto phone = platform::OpenUdpSocket("127.0.0.2", 0);

    // Bare echo: one thread receives each report and sends a 100-byte packet carrying its
    // pad bytes to the slot's subscriber.
    Delivery bare;
    Subscribers bareSubscribers(kPads, bare);
    auto echo = platform::OpenUdpSocket("127.0.0.1", 0);
    std::atomic<bool> done{false};
    std::atomic<Trace*> echoTrace{nullptr};
    std::thread echoThread([&] {
        pthread_setname_np(pthread_self(), "bare echo");
        uint8_t in[256];
        uint8_t out[service::kDsuMaxReply] = {};
        while (!done.load()) {
            const ssize_t n = ::recv(echo.socket.fd(), in, sizeof in, 0);
            if (n != 1 + static_cast<ssize_t>(service::kDsuPadReportSize)) continue;
            Trace* trace = echoTrace.load(std::memory_order_acquire);
            const uint32_t number = NumberAt(in + kNumberInMessage);
            if (trace) Trace::Mark(trace->handed.get(), trace->count, number);
            std::memcpy(out + kStampInPacket, in + kStampInMessage, service::kDsuPadBytes);
            const auto to = Loopback(bareSubscribers.port(in[1] % kPads));
            ::sendto(echo.socket.fd(), out, sizeof out, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (trace) Trace::Mark(trace->forwarded.get(), trace->count, number);
        }
    });
    const auto echoTo = Loopback(platform::BoundPort(echo.socket.fd()));
    LatencyRun bareRun(kLatencyCount);
    echoTrace.store(&bareRun.trace, std::memory_order_release);
    RunLatency(bareRun, phone.socket.fd(), echoTo, bare);
    echoTrace.store(nullptr, std::memory_order_release);
    const Percentiles bareLatency = Measure(bareRun.trace);
    Trace bareRateTrace(kRateCount);
    const double bareRate = Drive(phone.socket.fd(), echoTo, bare, bareRateTrace, kPads, kPads);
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
    LatencyRun linkRun(kLatencyCount);
    sinks.Follow(&linkRun.trace);
    RunLatency(linkRun, phone.socket.fd(), linkTo, linked);
    sinks.Follow(nullptr);
    const Percentiles linkLatency = Measure(linkRun.trace);
    Trace linkRateTrace(kRateCount);
    const double linkRate = Drive(phone.socket.fd(), linkTo, linked, linkRateTrace, kPads, kPads);
    link.Stop();
    dsu.DestroyDsuServer();
    std::remove((std::string(folder) + "/registry.db").c_str());

    std::printf("bare echo:  median %.1f us, p99 %.1f us; %.0f reports/s at %d pads\n", bareLatency.median,
                bareLatency.p99, bareRate, kPads);
    std::printf("DSU path:   median %.1f us, p99 %.1f us; %.0f reports/s at %d pads\n", linkLatency.median,
                linkLatency.p99, linkRate, kPads);
    std::printf("p99 added: %.1f us (goal <= 1000 us)\n", linkLatency.p99 - bareLatency.p99);
    PrintStages("bare echo", bareRun.trace, "phone socket -> echo thread", "(of which the packet's sendto)");
    PrintStages("DSU path", linkRun.trace, "phone socket -> dispatcher's sink",
                "(of which the DSU server's push and send)");
    std::printf("Threads during the bare echo's latency run (%.2f s):\n", bareRun.seconds);
    vantric::bench::PrintThreadTimes(bareRun.threads, bareRun.seconds, 0.005);
    std::printf("Threads during the DSU path's latency run (%.2f s):\n", linkRun.seconds);
    vantric::bench::PrintThreadTimes(linkRun.threads, linkRun.seconds, 0.005);
    return 0;
}
