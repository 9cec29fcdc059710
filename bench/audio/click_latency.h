// End-to-end sound latency: a click played into a private PulseAudio server's null sink,
// timed until the peer decodes its first loud sample. Two receivers of the sink's monitor,
// alternating over several trials: the service's own capture loop (AudioCapture, Opus
// through libmediapack.so, fragments to a peer link that reassembles and decodes), and a
// parec child process whose blocks go through the same Opus path in this process.
#pragma once

#include <vector>

#include "libs/mediapack/binding/mediapack_binding.h"
#include "platform/audio/pulse_server.h"

namespace vantric::bench {

struct ClickFigures {
    std::vector<double> service;  // ms per click, every trial
    std::vector<double> parec;
    std::vector<double> medianRatios;  // service / parec median, per trial
};

// False (reported) when a receiver could not run.
bool MeasureClicks(const platform::PulseServer& server, const MediapackApi& api, int trials, int clicksPerTrial,
                   ClickFigures& figures);

}  // namespace vantric::bench
