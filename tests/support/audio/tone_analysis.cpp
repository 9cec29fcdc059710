/*
 * Measures a recorded tone. Channel pulls one channel out of interleaved samples and PeakOf gives
 * the largest magnitude. ToneFrequency and ClickShare scale their thresholds by that peak, so a
 * quiet and a loud recording of the same tone measure alike.
 */
#include "tests/support/audio/tone_analysis.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace vantric::test {

std::vector<int16_t> Channel(std::span<const int16_t> interleaved, int channels, int index) {
    std::vector<int16_t> out;
    // Example: stereo [L0,R0,L1,R1] with index 1 yields [R0,R1].
    for (size_t i = static_cast<size_t>(index); i < interleaved.size(); i += static_cast<size_t>(channels))
        out.push_back(interleaved[i]);
    return out;
}

double ToneFrequency(std::span<const int16_t> samples, int rate) {
    // Crossings with a little hysteresis so that noise around zero is not counted.
    const int threshold = PeakOf(samples) / 8;
    long first = -1, last = -1;
    int rising = 0;
    bool low = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] < -threshold) low = true;
        if (low && samples[i] > threshold) {
            low = false;
            if (first < 0) first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++rising;
        }
    }
    if (rising < 2 || last == first) return 0;
    // A crossing counts only after a dip below -peak/8 followed by a rise above +peak/8. At 48000
    // Hz, 11 rising crossings spanning 480 samples give 10 * 48000 / 480 = 1000 Hz.
    return static_cast<double>(rising - 1) * rate / static_cast<double>(last - first);
}

int PeakOf(std::span<const int16_t> samples) {
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

double ClickShare(std::span<const int16_t> samples, double frequency, int rate) {
    // A clean sine of peak A steps by at most about A*2*pi*f/rate per sample. Peak 10000 at 1000
    // Hz and 48000 Hz gives about 1309, so only steps above about 1963 count as clicks.
    const double click = 1.5 * PeakOf(samples) * 2.0 * std::numbers::pi * frequency / rate;
    const auto window = static_cast<size_t>(rate / 100);
    size_t windows = 0, clicking = 0;
    // Starts at 1 so every sample compared has a predecessor. A window counts once however many
    // clicks it holds, and a tail shorter than a window is skipped.
    for (size_t start = 1; start + window <= samples.size(); start += window) {
        ++windows;
        for (size_t i = start; i < start + window; ++i) {
            if (std::abs(static_cast<int>(samples[i]) - static_cast<int>(samples[i - 1])) > click) {
                ++clicking;
                break;
            }
        }
    }
    // With no whole window the result is 1.0, the worst share.
    return windows ? static_cast<double>(clicking) / static_cast<double>(windows) : 1.0;
}

}  // namespace vantric::test
