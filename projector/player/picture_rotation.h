// Turning decoded video pictures upright: a phone's portrait video is stored sideways with
// a display matrix that says how to turn it for showing.
#pragma once

#include "common/playback/i420_picture.h"

struct AVStream;

namespace vantric::projector {

// The clockwise turn (0, 90, 180 or 270 degrees) that shows the stream's pictures upright:
// from its display matrix, else its "rotate" tag; 0 for none or an angle between those.
int StreamRotation(const AVStream* stream);

// `to` becomes `from` turned clockwise by `degrees` (90, 180 or 270).
void RotateI420(const I420Picture& from, int degrees, I420Picture& to);

}  // namespace vantric::projector
