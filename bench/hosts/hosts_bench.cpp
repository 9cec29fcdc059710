// hosts_bench [trials]: the LAN host search sweeping 127.0.0.1/24 with 1, 16 and 64
// responders spread over the subnet (the last at its top address); per count, the time from
// Start until every responder was reported (median and slowest of the trials).
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "app/viewer/host_discovery.h"
#include "app/viewer/viewer_app.h"
#include "common/peer/discovery_messages.h"
#include "tests/app/viewer/host_responders.h"
#include "tests/support/loopback_ports.h"

namespace {

using namespace vantric;
using Clock = std::chrono::steady_clock;

// The service as the search needs it: a client id for the query; nothing counts as this PC
// and nobody is signed in.
class BenchService : public viewer::ViewerApp {
public:
    // Only GetClientHwid gets an answer, a fixed 8-byte id; every other operation answers with
    // nothing.
    std::optional<std::vector<uint8_t>> RequestService(ServiceOp op, std::span<const uint8_t>, uint32_t) override {
        if (op == ServiceOp::GetClientHwid) return std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8};
        return std::nullopt;
    }
    std::u16string HostName() override { return {}; }
    std::u16string RemoteDesktopEffect() override { return {}; }
    bool SignedIn() override { return false; }
    bool ChineseLanguage() override { return false; }
    std::string Text(std::string_view) override { return {}; }
};

// Host ids go into a set, so a host reported twice counts once, and the waiter is woken only when
// the number of distinct hosts equals the number expected.
class Arrivals : public viewer::HostFindings {
public:
    explicit Arrivals(size_t expected) : expected_(expected) {}
    void OnLanHost(const viewer::LanHostRecord& host) override {
        std::lock_guard guard(lock_);
        ids_.insert(host.hostId);
        if (ids_.size() == expected_) changed_.notify_all();
    }
    void OnCloudList(std::vector<viewer::CloudHostRecord>) override {}
    void OnDone() override {}
    bool WaitAll(std::chrono::seconds timeout) {
        std::unique_lock guard(lock_);
        // Returns false when the timeout passes before all hosts were seen.
        return changed_.wait_for(guard, timeout, [&] { return ids_.size() == expected_; });
    }

private:
    const size_t expected_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::set<std::string> ids_;
};

std::string IdOf(int i) {
    char id[33];
    // The number is zero-padded to 32 digits (7 becomes 31 zeros followed by 7); the 33rd byte
    // holds the terminator.
    std::snprintf(id, sizeof id, "%032d", i);
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or non-positive argument becomes 1 trial; without an argument 7 trials run.
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("responders  median_ms  slowest_ms  (goal: a full /24 in <= 1500 ms)\n");
    for (const int count : {1, 16, 64}) {
        const uint16_t port = test::FreePort();
        std::vector<test::Responder> responders;
        for (int i = 0; i < count; ++i) {
            // A single responder sits at .255; otherwise the addresses run from .2 up to .255:
            // with 16 responders, i = 1 gives 2 + 253 / 15 = 18 and i = 15 gives 2 + 253 = 255.
            const int last = count == 1 ? 255 : 2 + i * 253 / (count - 1);
            responders.push_back({"127.0.0." + std::to_string(last), BuildHostInfo(1, u"bench host", IdOf(i))});
        }
        test::HostResponders hosts(port, responders);
        if (!hosts.ok()) {
            std::fprintf(stderr, "the responders cannot bind port %u\n", port);
            return 1;
        }
        BenchService service;
        viewer::HostDiscoveryOptions options;
        options.port = port;
        in_addr own{};
        inet_pton(AF_INET, "127.0.0.1", &own);
        // inet_pton gives the address in network byte order, and the search is given this one /24.
        options.prefixes = [own] { return std::vector<viewer::Ipv4Prefix>{{own.s_addr, 24}}; };
        std::vector<double> times;
        for (int t = 0; t < trials; ++t) {
            // Each trial gets a new search and a new Arrivals, so nothing carries over from the
            // previous trial.
            viewer::HostDiscovery discovery(
                service, [] {}, options);
            Arrivals arrivals(static_cast<size_t>(count));
            const Clock::time_point start = Clock::now();
            discovery.Start(arrivals);
            const bool all = arrivals.WaitAll(std::chrono::seconds(30));
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            discovery.Stop();
            if (!all) {
                std::fprintf(stderr, "%d responders: not all were reported within 30 s\n", count);
                return 1;
            }
            times.push_back(ms);
        }
        // After sorting, the middle element is the median (the upper one of two when the trial
        // count is even) and the last is the slowest.
        std::sort(times.begin(), times.end());
        std::printf("%10d  %9.2f  %10.2f\n", count, times[times.size() / 2], times.back());
    }
    return 0;
}
