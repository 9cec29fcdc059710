// Measures of a captured tone: its frequency and how often it jumps (a click where two
// blocks were joined badly).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantric::test {

// One channel of interleaved samples.
std::vector<int16_t> Channel(std::span<const int16_t> interleaved, int channels, int index);
// The frequency from the rising zero crossings; 0 without two of them.
double ToneFrequency(std::span<const int16_t> samples, int rate);
// The share of 10 ms windows holding a click: a step between neighbouring samples larger
// than 1.5 times the largest step a clean sine of that peak and frequency makes. Blocks
// joined badly click in every window; a loaded machine's sound server may drop a block now
// and then.
double ClickShare(std::span<const int16_t> samples, double frequency, int rate);
int PeakOf(std::span<const int16_t> samples);

}  // namespace vantric::test
