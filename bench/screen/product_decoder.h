// Screen units decoded as the product's viewer decodes them: the viewer's decoder writing
// I420 pictures into a frame mailbox, taken from it as the drawing side takes them. The
// pictures are read back as RGB (limited range, with each picture's colour matrix, as the
// viewer draws them) for the benchmarks' colour probes and sharpness.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/playback/frame_mailbox.h"
#include "common/playback/viewer_decoder.h"
#include "tests/service/screen/h264_decoder.h"

namespace vantric::bench {

class ProductDecoder {
public:
    ProductDecoder() : decoder_(false) {}

    // Decodes one unit into the mailbox; false when it gave no picture.
    bool Decode(const uint8_t* unit, size_t length) { return decoder_.DecodeUnit(unit, length, mailbox_); }
    // The newest decoded picture not taken yet, or nullptr; valid until the next call.
    const I420Picture* TakePicture() { return mailbox_.TakeNewest(); }

private:
    vantric::ViewerDecoder decoder_;
    FrameMailbox mailbox_;
};

// Whether an H.264 unit (Annex B) holds a key frame: an IDR slice.
bool IsKeyUnit(const uint8_t* unit, size_t length);

// Whether the pixel at (x, y) shows near the colour 0xRRGGBB; false outside the picture.
bool ShowsColour(const I420Picture& picture, int x, int y, uint32_t rgb);
// The whole picture in RGB.
test::RgbFrame ToRgb(const I420Picture& picture);

}  // namespace vantric::bench
