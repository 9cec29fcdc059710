/*
 * Turns timing samples into order statistics and reports system load. Summarise sorts its copy of
 * the samples and reads nearest-rank percentiles and the mean from it, then keeps the sorted
 * samples so Pooled can merge several summaries and summarise them again.
 */
#include "bench/screen/bench_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <utility>

namespace vantric::bench {
namespace {

// Nearest-rank percentile of sorted samples.
double Percentile(const std::vector<double>& sorted, double p) {
    // The tiny addend rounds up to the next whole rank. With 10 samples, p=95 gives rank 10 (index
    // 9, the largest) and p=50 gives rank 5 (index 4).
    const size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size()) + 0.999999);
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

Summary Summarise(std::vector<double> samples) {
    Summary s;
    s.count = samples.size();
    // With no samples every figure stays 0, and the percentile lookups, which would index an empty
    // vector, are skipped.
    if (samples.empty()) return s;
    std::sort(samples.begin(), samples.end());
    s.median = Percentile(samples, 50);
    s.p95 = Percentile(samples, 95);
    s.p99 = Percentile(samples, 99);
    s.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    s.samples = std::move(samples);
    return s;
}

Summary Pooled(const std::vector<Summary>& summaries) {
    std::vector<double> all;
    for (const Summary& summary : summaries) all.insert(all.end(), summary.samples.begin(), summary.samples.end());
    return Summarise(std::move(all));
}

void PrintLoadAverage() {
    double load[3] = {};
    // Prints nothing unless all three averages are available.
    if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace vantric::bench
