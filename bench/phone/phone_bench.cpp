// Keyboard datagrams from a loopback sender through the phone listener, ring and dispatcher
// to the input interface, against a bare recvfrom loop doing the same exchange in the same
// run, the two alternating over several trials. Prints the rates, the median of the trials'
// ratios (goal >= 0.8) and the send-to-dispatch latency over all trials (median and 99th
// percentile; goal p99 under 100 us).
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/screen/bench_stats.h"
#include "platform/net/ipv4.h"
#include "service/core/phone/phone_link.h"
#include "service/core/phone/phone_message_sinks.h"
#include "service/core/phone/phone_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWindow = 4;  // datagrams in flight: below the ring's 7 waiting slots
constexpr int kTrials = 5;
// Each trial sends 50000 reports with the window to measure the rate, then 5000 one at a time, so
// that no latency sample waits behind other reports.
constexpr int kRateCount = 50000;
constexpr int kLatencyCount = 5000;
constexpr uint8_t kKeyboardReport = static_cast<uint8_t>(vantric::service::PhoneMsg::KeyboardReport);

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Shared by the sender and the receiving thread: the receiver writes slot n, then publishes count
// with release, and Drive reads count with acquire to keep its window.
struct Delivery {
    std::atomic<int> count{0};
    std::vector<int64_t> latencies;
    void Take(const uint8_t* timestamp) {
        int64_t sent;
        // The sender's NowNs stamp, copied out with memcpy because the payload has no alignment.
        std::memcpy(&sent, timestamp, sizeof(sent));
        const int n = count.load(std::memory_order_relaxed);
        // Reports beyond the preallocated slots still count, but their latency is not stored.
        if (n < static_cast<int>(latencies.size())) latencies[n] = NowNs() - sent;
        count.store(n + 1, std::memory_order_release);
    }
};

class CountingSinks : public vantric::service::PhoneMessageSinks {
public:
    explicit CountingSinks(Delivery& d) : d_(d) {}
    void KeyboardReport(std::span<const uint8_t> payload) override {
        // Payloads shorter than the 8-byte stamp are neither counted nor timed.
        if (payload.size() >= 8) d_.Take(payload.data());
    }

private:
    Delivery& d_;
};

// Returns the port the system chose for a socket bound to port 0.
uint16_t FreePort() {
    auto probe = vantric::platform::OpenUdpSocket("127.0.0.1", 0);
    return vantric::platform::BoundPort(probe.socket.fd());
}

// Sends count keyboard reports with at most window unconfirmed; returns datagrams per second.
double Drive(int fd, const vantric::platform::Ipv4Address& to, Delivery& d, int count, int window) {
    d.count.store(0);
    // One zeroed slot per report is allocated before sending, so Take only writes into existing
    // slots.
    d.latencies.assign(static_cast<size_t>(count), 0);
    uint8_t message[9] = {kKeyboardReport};
    const auto start = Clock::now();
    for (int sent = 0; sent < count; ++sent) {
        while (sent - d.count.load(std::memory_order_acquire) >= window) std::this_thread::yield();
        const int64_t now = NowNs();
        std::memcpy(message + 1, &now, sizeof(now));
        ::sendto(fd, message, sizeof(message), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    // A lost datagram would keep count short forever; the 5-second deadline ends the wait and the
    // shortfall is printed.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (d.count.load() < count && Clock::now() < deadline) std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (d.count.load() < count) std::printf("  (%d of %d delivered)\n", d.count.load(), count);
    // The time includes the wait for the last deliveries, and only delivered reports are divided
    // by it.
    return d.count.load() / seconds;
}

struct Side {
    Delivery delivery;
    vantric::platform::Ipv4Address to{};
    std::vector<double> rates;
    std::vector<double> latenciesUs;

    // With window 1 each report goes out only after the previous one arrived, so the second run
    // times single trips.
    double Trial(int fd) {
        const double rate = Drive(fd, to, delivery, kRateCount, kWindow);
        rates.push_back(rate);
        Drive(fd, to, delivery, kLatencyCount, 1);
        for (const int64_t ns : delivery.latencies) latenciesUs.push_back(ns / 1000.0);
        return rate;
    }

    void Print(const char* name) const {
        using vantric::bench::Summarise;
        const auto latency = Summarise(latenciesUs);
        std::printf("%s: %.0f datagrams/s (median of trials), latency median %.1f us, p99 %.1f us\n", name,
                    Summarise(rates).median, latency.median, latency.p99);
    }
};

}  // namespace

int main() {
    using namespace vantric;
    auto phone = platform::OpenUdpSocket("127.0.0.2", 0);
    bench::PrintLoadAverage();

    // Bare loop: one thread in recvfrom handing each datagram to the same counter.
    Side bare;
    const uint16_t barePort = FreePort();
    auto bareSocket = platform::OpenUdpSocket("127.0.0.1", barePort);
    std::atomic<bool> done{false};
    // The bare side hands each report of at least 9 bytes to the same Take that the link's sinks
    // use.
    std::thread receiver([&] {
        uint8_t buffer[1024];
        while (!done.load()) {
            const ssize_t n = ::recv(bareSocket.socket.fd(), buffer, sizeof(buffer), 0);
            if (n >= 9 && buffer[0] == kKeyboardReport) bare.delivery.Take(buffer + 1);
        }
    });
    platform::MakeIpv4Address("127.0.0.1", barePort, bare.to);

    // The phone link.
    Side linked;
    CountingSinks sinks(linked.delivery);
    service::PhoneLinkContext context;
    context.sinks = &sinks;
    context.bindAddress = "127.0.0.1";
    ServicePorts ports;
    // Each port is taken from FreePort, so the link binds ports that were free a moment before.
    ports.phone = FreePort();
    ports.phoneSend = FreePort();
    ports.session = FreePort();
    context.ports = ports;
    service::PhoneLink link(std::move(context));
    if (!link.CreateUdpTransport()) return 1;
    link.StartThreads();
    link.SetPhoneTrafficEnabled(true);
    platform::MakeIpv4Address("127.0.0.1", ports.phone, linked.to);

    std::vector<double> ratios;
    for (int trial = 0; trial < kTrials; ++trial) {
        // Each side goes first in every other trial.
        double bareRate, linkRate;
        // Example: with 5 trials the bare loop goes first in trials 0, 2 and 4.
        if (trial % 2 == 0) {
            bareRate = bare.Trial(phone.socket.fd());
            linkRate = linked.Trial(phone.socket.fd());
        } else {
            linkRate = linked.Trial(phone.socket.fd());
            bareRate = bare.Trial(phone.socket.fd());
        }
        // A bare rate of 0 gives a ratio of 0 instead of a division by zero.
        ratios.push_back(bareRate > 0 ? linkRate / bareRate : 0);
    }
    link.Stop();
    // done is set before Shutdown so that once recv returns, the receiver's loop ends instead of
    // waiting again.
    done.store(true);
    bareSocket.socket.Shutdown();
    receiver.join();

    bare.Print("bare recvfrom loop");
    linked.Print("phone link        ");
    std::printf("ratio link / bare: median %.2f of %d trials (goal >= 0.8); link p99 goal < 100 us\n",
                bench::Summarise(ratios).median, kTrials);
    return 0;
}
