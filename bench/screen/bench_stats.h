// Order statistics of timing samples (milliseconds), and the load they were taken under.
#pragma once

#include <cstddef>
#include <vector>

namespace vantric::bench {

struct Summary {
    double median = 0;
    double p95 = 0;
    double p99 = 0;
    double mean = 0;
    std::size_t count = 0;
    std::vector<double> samples;  // sorted, so that trials can be pooled
};

Summary Summarise(std::vector<double> samples);
// One summary of the samples of all the given summaries.
Summary Pooled(const std::vector<Summary>& summaries);

// Probe latencies (ms), and whether a key frame came while each waited.
struct ProbeLatencies {
    std::vector<double> all, withKeyFrame, withoutKeyFrame;
    void Add(double ms, bool keyFrame) {
        all.push_back(ms);
        (keyFrame ? withKeyFrame : withoutKeyFrame).push_back(ms);
    }
};

// Prints the machine's load average (1, 5, 15 minutes), which the figures move with.
void PrintLoadAverage();

}  // namespace vantric::bench
