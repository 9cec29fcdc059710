// The viewer's sound, as a host's tone reaches the sink: Opus units of 10 ms sent in real
// time (silence, and a tone burst each second) into the viewer's AudioStreamPlayer, which
// plays through SDL into a private PulseAudio server's null sink; the sink's monitor is read
// in 10 ms blocks. Measured per burst: the onset delay (the first tone unit handed to the
// player until its first loud sample in the monitor, the monitor's own block included) and
// the 10 ms blocks inside the burst that came out silent (dropouts).
#pragma once

#include <vector>

#include "libs/mediapack/binding/mediapack_binding.h"
#include "platform/audio/pulse_server.h"

namespace vantric::bench {

struct OnsetFigures {
    std::vector<double> onsetMs;       // one per burst heard
    std::vector<double> silentBlocks;  // per burst heard
    int bursts = 0;                    // sent
};

// False (reported) when the player or the monitor could not run.
bool MeasureViewerOnset(const platform::PulseServer& server, const MediapackApi& api, int bursts,
                        OnsetFigures& figures);

}  // namespace vantric::bench
