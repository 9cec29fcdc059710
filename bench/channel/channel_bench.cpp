// Data-channel figures on loopback: time to open a channel, and one-way throughput of
// 16 KiB messages against a plain TCP loopback socket moving the same bytes in this run,
// with the CPU each thread of both sides took meanwhile and its time waiting for a CPU; then
// the time a key frame's burst takes to cross after a steady stream, as the screen stream
// sends them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bench/channel/thread_times.h"
#include "bench/screen/bench_stats.h"
#include "engine.h"

using namespace vantric::channel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t kAnswererId = 0x42;
constexpr size_t kMessages = 4000;
constexpr uint64_t kMaxBuffered = 1 << 22;  // sender pacing on the buffered amount

std::shared_ptr<Engine> g_engines[2];
std::atomic<uint64_t> g_callerId{0};
std::mutex g_mutex;
std::condition_variable g_changed;
int g_open = 0;
size_t g_received = 0;
uint64_t g_receivedBytes = 0;
std::vector<Clock::time_point> g_arrivals;  // of every message, in order

template <int Side>
int SendSignal(RtcPeer* peer, const char* text, uint32_t length) {
    if (Side == 0) {
        g_callerId = peer->peerId;
        g_engines[1]->MessageFromPeer(1, kAnswererId, std::string_view(text, length));
    } else {
        g_engines[0]->MessageFromPeer(0, g_callerId, std::string_view(text, length));
    }
    return 0;
}
int Data(RtcPeer*, const uint8_t*, uint32_t length) {
    std::lock_guard lock(g_mutex);
    ++g_received;
    g_receivedBytes += length;
    g_arrivals.push_back(Clock::now());
    g_changed.notify_all();
    return 0;
}
void State(RtcPeer*, int state) {
    std::lock_guard lock(g_mutex);
    if (state == kRtcPeerOpen) ++g_open;
    g_changed.notify_all();
}
int Alloc(RtcPeer*, int) { return 0; }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds to move `bytes` one way over a TCP connection on 127.0.0.1.
double TcpSeconds(size_t bytes, size_t chunk) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    listen(listener, 1);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const int server = accept(listener, nullptr, nullptr);
    const auto start = Clock::now();
    std::thread reader([server, bytes] {
        std::vector<char> buffer(65536);
        size_t got = 0;
        while (got < bytes) {
            const ssize_t n = read(server, buffer.data(), buffer.size());
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    });
    std::vector<char> message(chunk, 'x');
    for (size_t sent = 0; sent < bytes; sent += chunk) {
        if (write(client, message.data(), chunk) != static_cast<ssize_t>(chunk)) break;
    }
    reader.join();
    const double seconds = Seconds(Clock::now() - start);
    close(client);
    close(server);
    close(listener);
    return seconds;
}

// The screen stream's shape at 1080p: 11 Mbit/s in units every 33 ms, a key frame every 2 s
// followed by a few large units (messages of 16 KiB each); a unit is queued whole once at most
// 64 KiB waits, as the service does.
constexpr size_t kSteadyUnitMessages = 3;
constexpr size_t kKeyFrameMessages = 28;                   // ~450 KB
constexpr size_t kAfterKeyFrameMessages[] = {12, 12, 12};  // ~190 KB each
constexpr uint64_t kUnitPacing = 64 * 1024;
constexpr int kBursts = 5;

struct Burst {
    double keyFrameMs;  // first message queued → the key frame's last message arrived
    double burstMs;     // → the burst's last message arrived
};

// How a sender waits for room: woken as the channel sends, or by looking every 2 ms (the
// screen stream's sender before December 2026).
enum class Pacing { Wait, Poll };

// Queues `messages` messages once the channel holds at most kUnitPacing; false on failure.
bool SendUnit(uint64_t callerId, const std::vector<uint8_t>& message, size_t messages, Pacing pacing) {
    if (pacing == Pacing::Poll) {
        while (g_engines[0]->BufferedAmount(callerId) > kUnitPacing)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else if (!g_engines[0]->WaitBufferedAtMost(callerId, kUnitPacing, std::chrono::seconds(10))) {
        return false;
    }
    for (size_t i = 0; i < messages; ++i) {
        if (g_engines[0]->Send(callerId, message.data(), message.size()) != 0) return false;
    }
    return true;
}

std::optional<Burst> KeyFrameBurst(uint64_t callerId, const std::vector<uint8_t>& message, Pacing pacing) {
    const auto start = Clock::now();
    for (int unit = 0; unit < 60; ++unit) {
        if (!SendUnit(callerId, message, kSteadyUnitMessages, pacing)) return std::nullopt;
        std::this_thread::sleep_until(start + std::chrono::microseconds(33333 * (unit + 1)));
    }
    size_t before;
    {
        std::lock_guard lock(g_mutex);
        before = g_received;
    }
    const auto burstStart = Clock::now();
    size_t total = kKeyFrameMessages;
    if (!SendUnit(callerId, message, kKeyFrameMessages, pacing)) return std::nullopt;
    for (size_t messages : kAfterKeyFrameMessages) {
        if (!SendUnit(callerId, message, messages, pacing)) return std::nullopt;
        total += messages;
    }
    std::unique_lock lock(g_mutex);
    if (!g_changed.wait_for(lock, std::chrono::seconds(30), [&] { return g_received >= before + total; }))
        return std::nullopt;
    const auto sinceStart = [&](size_t index) {
        return std::chrono::duration<double, std::milli>(g_arrivals[index] - burstStart).count();
    };
    return Burst{sinceStart(before + kKeyFrameMessages - 1), sinceStart(before + total - 1)};
}

}  // namespace

int main() {
    vantric::bench::PrintLoadAverage();
    EngineOptions options;
    options.loopbackOnly = true;
    std::string error;
    g_engines[0] = Engine::Start({SendSignal<0>, Data, State, Alloc, -1}, options, &error);
    g_engines[1] = Engine::Start({SendSignal<1>, Data, State, Alloc, -1}, options, &error);
    if (!g_engines[0] || !g_engines[1]) {
        fprintf(stderr, "engine does not start: %s\n", error.c_str());
        return 1;
    }

    const auto openStart = Clock::now();
    const uint64_t callerId = g_engines[0]->CreateCallerPeer(false);
    {
        std::unique_lock lock(g_mutex);
        if (!g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_open == 2; })) {
            fprintf(stderr, "the channel did not open\n");
            return 1;
        }
    }
    const double openSeconds = Seconds(Clock::now() - openStart);

    std::vector<uint8_t> message(kRtcMaxMessageSize, 0xA5);
    const vantric::bench::ThreadTimes threadsBefore = vantric::bench::SnapshotThreadTimes();
    const auto sendStart = Clock::now();
    for (size_t i = 0; i < kMessages; ++i) {
        if (!g_engines[0]->WaitBufferedAtMost(callerId, kMaxBuffered, std::chrono::seconds(10))) {
            fprintf(stderr, "the channel did not drain at message %zu\n", i);
            return 1;
        }
        if (g_engines[0]->Send(callerId, message.data(), message.size()) != 0) {
            fprintf(stderr, "send failed at message %zu\n", i);
            return 1;
        }
    }
    {
        std::unique_lock lock(g_mutex);
        if (!g_changed.wait_for(lock, std::chrono::seconds(60), [] { return g_received == kMessages; })) {
            fprintf(stderr, "only %zu of %zu messages arrived\n", g_received, kMessages);
            return 1;
        }
    }
    const double channelSeconds = Seconds(Clock::now() - sendStart);
    const auto threadTimes = vantric::bench::ThreadTimesBetween(threadsBefore, vantric::bench::SnapshotThreadTimes());
    const size_t bytes = kMessages * kRtcMaxMessageSize;
    const double tcpSeconds = TcpSeconds(bytes, kRtcMaxMessageSize);

    const double channelMbit = bytes * 8 / channelSeconds / 1e6;
    const double tcpMbit = bytes * 8 / tcpSeconds / 1e6;
    printf("channel open: %.3f s (goal < 1 s)\n", openSeconds);
    printf("data channel: %zu x 16 KiB in %.3f s = %.1f Mbit/s (goal >= 200)\n", kMessages, channelSeconds,
           channelMbit);
    printf("TCP loopback: same bytes in %.3f s = %.1f Mbit/s; channel/TCP = %.4f\n", tcpSeconds, tcpMbit,
           channelMbit / tcpMbit);
    printf("threads of both sides while the channel carried the messages (share of the %.3f s):\n", channelSeconds);
    vantric::bench::PrintThreadTimes(threadTimes, channelSeconds, 0.01);

    printf("a key frame's burst after 2 s of an 11 Mbit/s stream (%zu KiB, then %zu units of %zu KiB):\n",
           kKeyFrameMessages * 16, std::size(kAfterKeyFrameMessages), kAfterKeyFrameMessages[0] * 16);
    for (int i = 0; i < 2 * kBursts; ++i) {
        const Pacing pacing = i % 2 == 0 ? Pacing::Wait : Pacing::Poll;
        const std::optional<Burst> burst = KeyFrameBurst(callerId, message, pacing);
        if (!burst) {
            fprintf(stderr, "the burst did not arrive\n");
            return 1;
        }
        printf("  %s: key frame whole after %.1f ms (%.0f Mbit/s), the burst after %.1f ms\n",
               pacing == Pacing::Wait ? "waiting for room" : "polling every 2 ms", burst->keyFrameMs,
               kKeyFrameMessages * kRtcMaxMessageSize * 8 / burst->keyFrameMs / 1e3, burst->burstMs);
    }

    for (auto& engine : g_engines) {
        engine->Stop();
        engine->WaitStopped(std::chrono::seconds(5));
    }
    return 0;
}
