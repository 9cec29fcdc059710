// Measures of a captured tone: its frequency and whether it jumps anywhere (a click where
// two blocks were joined badly).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantric::test {

// One channel of interleaved samples.
std::vector<int16_t> Channel(std::span<const int16_t> interleaved, int channels, int index);
// The frequency from the rising zero crossings; 0 without two of them.
double ToneFrequency(std::span<const int16_t> samples, int rate);
// The largest step between neighbouring samples, relative to the largest step a clean sine
// of that peak and frequency makes (about 1 for a clean tone; a click gives several).
double LargestStepRatio(std::span<const int16_t> samples, double frequency, int rate);
int PeakOf(std::span<const int16_t> samples);

}  // namespace vantric::test
