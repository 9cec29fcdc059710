// Test signals: sines and their measures.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace mediapack_test {

// Interleaved 16-bit sine frames; channel c has frequency hz[c].
inline std::vector<int16_t> Sine(int rate, const std::vector<double>& hz, double amplitude, int frames) {
    std::vector<int16_t> pcm(static_cast<std::size_t>(frames) * hz.size());
    for (int i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < hz.size(); ++c)
            pcm[i * hz.size() + c] =
                static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz[c] * i / rate)));
    return pcm;
}

// One channel of interleaved PCM.
inline std::vector<double> Channel(const std::vector<int16_t>& pcm, int channels, int channel) {
    std::vector<double> out;
    for (std::size_t i = channel; i < pcm.size(); i += channels) out.push_back(pcm[i]);
    return out;
}

inline double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / x.size());
}

// Frequency from the count of rising zero crossings.
inline double Frequency(const std::vector<double>& x, int rate) {
    int first = -1, last = -1, crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * static_cast<double>(rate) / (last - first);
}

// Signal-to-noise ratio of decoded against reference, in dB.
inline double SnrDb(const std::vector<double>& reference, const std::vector<double>& decoded) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < reference.size() && i < decoded.size(); ++i) {
        signal += reference[i] * reference[i];
        noise += (reference[i] - decoded[i]) * (reference[i] - decoded[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

}  // namespace mediapack_test
