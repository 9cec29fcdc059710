// Pipe exchanges against raw SOCK_SEQPACKET sockets doing the same work, in one run: a
// socketpair for the cached connection, a listening socket served by one thread for a
// connection per exchange. Prints rates and their ratios (pipe / raw); the goal is at least
// 0.8 for each.
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime_config.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t kAsk = 1;     // answered with 8 bytes
constexpr uint16_t kOneWay = 2;  // not answered
constexpr uint32_t kSmallPayload = 16;
constexpr uint32_t kReplySize = 8;
constexpr uint32_t kBulkPayload = 102400 - 6;

void BenchHandler(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                  vantric::PipeRequestContext&) {
    auto parsed = vantric::ParsePipeMessage(message, length);
    if (parsed && parsed->type == kAsk) {
        std::memset(reply, 0x5A, kReplySize);
        replyLength = kReplySize;
    }
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The raw counterpart: a reader thread that answers kAsk like the handler does.
struct RawPair {
    int client = -1;
    int server = -1;
    std::thread thread;
    std::atomic<uint64_t> received{0};

    RawPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
        client = fds[0];
        server = fds[1];
        thread = std::thread([this] {
            std::vector<uint8_t> request(102401), reply(1 + kReplySize, 0x5A);
            reply[0] = 0;
            for (;;) {
                ssize_t n = recv(server, request.data(), request.size(), 0);
                if (n <= 0) break;
                received.fetch_add(1, std::memory_order_release);
                uint16_t type = 0;
                std::memcpy(&type, request.data() + 1, 2);
                if (type == kAsk) send(server, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        });
    }
    ~RawPair() {
        shutdown(client, SHUT_RDWR);
        thread.join();
        close(client);
        close(server);
    }
    // Header and payload leave in one record without a copy, as the pipe sends them.
    void Write(uint16_t type, const std::vector<uint8_t>& payload) {
        uint8_t header[7] = {0};
        std::memcpy(header + 1, &type, 2);
        const uint32_t length = static_cast<uint32_t>(payload.size());
        std::memcpy(header + 3, &length, 4);
        iovec parts[2] = {{header, sizeof header}, {const_cast<uint8_t*>(payload.data()), payload.size()}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        sendmsg(client, &message, MSG_NOSIGNAL);
    }
};

// The raw counterpart of a connection per exchange: one thread accepts each client, answers
// its request and closes it, as a plain server without the pipe module would.
struct RawListener {
    int listener = -1;
    sockaddr_un address{};
    std::thread thread;

    explicit RawListener(const std::string& path) {
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 64) != 0) {
            std::abort();
        }
        thread = std::thread([this] {
            std::vector<uint8_t> request(102401), reply(1 + kReplySize, 0x5A);
            reply[0] = 0;
            for (;;) {
                const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) break;
                if (recv(client, request.data(), request.size(), 0) > 0) {
                    send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
                close(client);
            }
        });
    }
    ~RawListener() {
        shutdown(listener, SHUT_RDWR);
        thread.join();
        close(listener);
        unlink(address.sun_path);
    }
};

// Connect, ask, read the answer, close: what `PipeEndpoint::Send` does, on raw sockets.
double RawConnectionRoundTrips(RawListener& server, uint32_t payloadSize, int count) {
    std::vector<uint8_t> message(7 + payloadSize, 1), reply(102401);
    message[0] = 0;
    std::memcpy(&message[1], &kAsk, 2);
    std::memcpy(&message[3], &payloadSize, 4);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&server.address), sizeof server.address) != 0 ||
            send(fd, message.data(), message.size(), MSG_NOSIGNAL) < 0 ||
            recv(fd, reply.data(), reply.size(), 0) <= 0) {
            std::fprintf(stderr, "raw exchange %d failed\n", i);
            std::exit(1);
        }
        close(fd);
    }
    return count / Seconds(start);
}

// Request/reply exchanges with a payload of `payloadSize` and an 8-byte reply.
double RawRoundTrips(RawPair& pair, uint32_t payloadSize, int count) {
    std::vector<uint8_t> payload(payloadSize, 1), reply(102401);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        pair.Write(kAsk, payload);
        recv(pair.client, reply.data(), reply.size(), 0);
    }
    return count / Seconds(start);
}

double RawOneWay(RawPair& pair, int count) {
    std::vector<uint8_t> payload(kBulkPayload, 3);
    const uint64_t target = pair.received.load(std::memory_order_acquire) + count;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) pair.Write(kOneWay, payload);
    while (pair.received.load(std::memory_order_acquire) < target) std::this_thread::yield();
    return count / Seconds(start);
}

double PipeRoundTrips(vantric::PipeEndpoint& client, const std::u16string& pipe, uint32_t payloadSize, int count,
                      bool keepOpen) {
    std::vector<uint8_t> payload(payloadSize, 1), reply(102400), message(6 + payloadSize);
    vantric::BuildPipeMessage(message.data(), static_cast<uint32_t>(message.size()), kAsk, payload.data(), payloadSize);
    uint32_t length = 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const int rc = keepOpen ? client.Transact(pipe, message.data(), static_cast<uint32_t>(message.size()),
                                                  reply.data(), 102400, length, false)
                                : client.Send(pipe, kAsk, payload.data(), payloadSize, reply.data(), 102400, length);
        if (rc != 0 || length != kReplySize) {
            std::fprintf(stderr, "exchange %d failed\n", i);
            std::exit(1);
        }
    }
    return count / Seconds(start);
}

// One-way messages on the cached connection, then one answered request on it: the answer
// comes after every one-way message was read.
double PipeOneWay(vantric::PipeEndpoint& client, const std::u16string& pipe, int count) {
    std::vector<uint8_t> message(6 + kBulkPayload, 3), reply(102400);
    vantric::BuildPipeMessage(message.data(), static_cast<uint32_t>(message.size()), kOneWay, message.data() + 6,
                              kBulkPayload);
    uint8_t ask[6] = {};
    vantric::BuildPipeMessage(ask, sizeof ask, kAsk, nullptr, 0);
    uint32_t length = 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (client.Transact(pipe, message.data(), static_cast<uint32_t>(message.size()), nullptr, 0, length, false) !=
            0)
            std::exit(1);
    if (client.Transact(pipe, ask, sizeof ask, reply.data(), 102400, length, false) != 0) std::exit(1);
    return count / Seconds(start);
}

// Pipe and raw run in alternating trials (the machine's load drifts); prints the medians
// of each and of the per-trial ratios.
template <typename Pipe, typename Raw>
void Compare(const char* what, int trials, Pipe pipe, Raw raw) {
    std::vector<double> pipeRates, rawRates, ratios;
    for (int t = 0; t < trials; ++t) {
        const double r = raw();
        const double p = pipe();
        rawRates.push_back(r);
        pipeRates.push_back(p);
        ratios.push_back(p / r);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%-44s pipe %9.0f/s  raw %9.0f/s  ratio %.2f (goal >= 0.8)\n", what, median(pipeRates),
                median(rawRates), median(ratios));
}

// Puts the calling thread (and the threads it starts later) on one CPU.
void PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

}  // namespace

int main(int argc, char** argv) {
    // Usage: pipe_bench [round trips per trial] [same]; "same" runs both sides on one CPU.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int clientCpu = argc > 2 && std::strcmp(argv[2], "same") == 0 ? 1 : 0;
    char folder[] = "/tmp/pipe-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("QUOREL_RUNTIME_DIR", folder, 1);

    // Serving threads (pipe workers and the raw reader) on one CPU, the client on another
    // (as two programs would run) or on the same one: both sides of the comparison see the
    // same placement.
    PinTo(1);
    vantric::SetMaxPipeMessageSize(vantric::kProgramMaxPipeMessageSize);
    vantric::SetPipeMessageHandler(BenchHandler);
    const std::u16string pipe = u"bench_pipe";
    vantric::PipeEndpoint server(pipe, u"");
    vantric::PipeEndpoint client(u"bench_client", pipe);
    if (!server.StartServer()) return 1;
    while (!std::filesystem::exists(vantric::RuntimeConfig::Get().PipePath("bench_pipe")))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    constexpr int kTrials = 7;
    const int bulk = std::max(1, rounds / 4);
    RawPair raw;
    RawListener rawListener(std::string(folder) + "/raw.sock");
    PinTo(clientCpu);
    Compare(
        "small round trips, connection per exchange", kTrials,
        [&] { return PipeRoundTrips(client, pipe, kSmallPayload, rounds, false); },
        [&] { return RawConnectionRoundTrips(rawListener, kSmallPayload, rounds); });
    Compare(
        "small round trips, cached connection", kTrials,
        [&] { return PipeRoundTrips(client, pipe, kSmallPayload, rounds, true); },
        [&] { return RawRoundTrips(raw, kSmallPayload, rounds); });
    Compare(
        "102394-byte requests, 8-byte replies", kTrials,
        [&] { return PipeRoundTrips(client, pipe, kBulkPayload, bulk, false); },
        [&] { return RawConnectionRoundTrips(rawListener, kBulkPayload, bulk); });
    Compare(
        "102394-byte one-way, cached connection", kTrials, [&] { return PipeOneWay(client, pipe, bulk); },
        [&] { return RawOneWay(raw, bulk); });

    server.StopServer();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
