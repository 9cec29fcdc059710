// Pictures scaled down to the size they are drawn at, with libyuv: by the decoding thread
// for the pictures it hands over, by the drawing thread for one it got at the stream's size.
#pragma once

#include "common/playback/i420_picture.h"

namespace vantric {

// True when a picture of this size drawn at the draw size is scaled down: the draw size is
// no larger either way and smaller in at least one. Pictures are never scaled up here.
bool ScalesDown(int width, int height, int drawWidth, int drawHeight);
// Scales `from` into `to`'s own planes at width x height (bilinear); `to` keeps `from`'s
// source size and matrix. False when libyuv refuses the sizes.
bool ScaleI420(const I420Picture& from, int width, int height, I420Picture& to);

}  // namespace vantric
