// The picture the projector's window shows until the first picture or video frame: the
// dark theme's background with a band of the accent colour.
#pragma once

#include "projector/window/picture_file.h"

namespace vantric::projector {

// A 16:10 surface, or null when SDL cannot make one.
SurfacePtr MakePlaceholderPicture();

}  // namespace vantric::projector
