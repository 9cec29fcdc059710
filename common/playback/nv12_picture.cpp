/*
 * Sizes the two NV12 planes with 64-byte-aligned row pitches.
 */
#include "common/playback/nv12_picture.h"

#include <cstddef>

namespace vantric {
namespace {

// Row pitches aligned for the converters' vector code.
constexpr int kPitchAlignment = 64;

int AlignedPitch(int bytes) { return (bytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment; }

}  // namespace

void Nv12Picture::Resize(int newWidth, int newHeight) {
    width = newWidth;
    height = newHeight;
    lumaPitch = AlignedPitch(width);
    // The chroma width is rounded up to whole U/V pairs: a width of 5 gives 3 pairs, 6 bytes, and
    // a pitch of 64.
    chromaPitch = AlignedPitch((width + 1) / 2 * 2);
    luma.resize(static_cast<size_t>(lumaPitch) * height);
    chroma.resize(static_cast<size_t>(chromaPitch) * chromaHeight());
}

}  // namespace vantric
