// Order statistics of timing samples (milliseconds).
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
};

Summary Summarise(std::vector<double> samples);

}  // namespace vantric::bench
