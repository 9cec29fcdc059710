#include "common/playback/i420_picture.h"

#include <cstddef>

namespace vantric {
namespace {

// Row pitches aligned for the converters' vector code.
constexpr int kPitchAlignment = 64;

int AlignedPitch(int bytes) { return (bytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment; }

}  // namespace

void I420Picture::Resize(int newWidth, int newHeight) {
    width = sourceWidth = newWidth;
    height = sourceHeight = newHeight;
    lumaPitch = AlignedPitch(width);
    chromaPitch = AlignedPitch(chromaWidth());
    luma.resize(static_cast<size_t>(lumaPitch) * height);
    u.resize(static_cast<size_t>(chromaPitch) * chromaHeight());
    v.resize(static_cast<size_t>(chromaPitch) * chromaHeight());
}

}  // namespace vantric
