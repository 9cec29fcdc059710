// Liveness figures: the time from a peer vanishing to the other side's lost callback, idle
// and streaming, for a killed process and for a link that drops every packet; and the false
// endings of peers streaming through a 5 Mbit/s bottleneck. Each round runs two peer
// processes in a network namespace of their own (made with `unshare`).
//
//   liveness_bench [rounds] [slow-link seconds]     defaults: 10, 60
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/screen/bench_stats.h"
#include "tests/libs/channel/liveness_peer.h"
#include "tests/libs/channel/liveness_rig.h"

namespace {

using namespace std::chrono_literals;
using vantric::channel::test::LivenessRig;

constexpr int kViewer = 0;
constexpr int kHost = 1;
constexpr auto kOpenWait = 40s;
constexpr auto kLostWait = 60s;

LivenessRig::Options Options(bool streaming) {
    LivenessRig::Options options;
    options.peerArguments = {"--peer"};
    options.ownNetwork = true;
    options.streaming = streaming;
    return options;
}

bool Open(LivenessRig& rig) {
    return rig.Start() && rig.WaitFor(kViewer, "open", kOpenWait) && rig.WaitFor(kHost, "open", kOpenWait);
}

// Milliseconds from the vanishing to the host's lost callback; negative when it never came.
double OneRound(bool streaming, bool killed) {
    LivenessRig rig(Options(streaming));
    if (!rig.NetworkReady() || !Open(rig)) return -1;
    std::this_thread::sleep_for(2s);
    const auto vanished = LivenessRig::Clock::now();
    if (killed) {
        rig.Kill(kViewer);
    } else if (!rig.DropAllPackets()) {
        return -1;
    }
    const auto lost = rig.WaitFor(kHost, "lost", kLostWait);
    return lost ? std::chrono::duration<double, std::milli>(*lost - vanished).count() : -1;
}

void Measure(const char* label, bool streaming, bool killed, int rounds) {
    std::vector<double> samples;
    int missed = 0;
    for (int i = 0; i < rounds; ++i) {
        const double ms = OneRound(streaming, killed);
        if (ms < 0) {
            ++missed;
        } else {
            samples.push_back(ms);
        }
    }
    const vantric::bench::Summary summary = vantric::bench::Summarise(samples);
    const double worst = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
    std::printf("%-28s median %6.0f ms  worst %6.0f ms  (%zu rounds, %d without a lost callback)\n", label,
                summary.median, worst, samples.size(), missed);
}

void SlowLink(int seconds) {
    LivenessRig rig(Options(true));
    if (!rig.NetworkReady() || !rig.Shape("5mbit") || !Open(rig)) {
        std::printf("slow link: not measured (no namespace, shaping or open channel)\n");
        return;
    }
    const bool hostEnded = rig.WaitFor(kHost, "lost", std::chrono::seconds(seconds)).has_value();
    const bool viewerEnded = rig.Said(kViewer, "lost");
    std::printf("5 Mbit/s link, both streaming, %d s: %s\n", seconds,
                hostEnded || viewerEnded ? "a peer was ended (false ending)" : "no peer ended");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--peer")
        return vantric::channel::test::RunLivenessPeer(std::vector<std::string>(argv + 2, argv + argc));
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int slowSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    if (!LivenessRig(Options(false)).NetworkReady()) {
        std::printf("no network namespace can be made here (unshare -rn); nothing measured\n");
        return 1;
    }
    Measure("killed, idle", false, true, rounds);
    Measure("killed, streaming", true, true, rounds);
    Measure("packets dropped, idle", false, false, rounds);
    Measure("packets dropped, streaming", true, false, rounds);
    SlowLink(slowSeconds);
    return 0;
}
