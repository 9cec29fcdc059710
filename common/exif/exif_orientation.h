// Reads the Orientation tag of a JPEG's Exif segment, so pictures taken by phones are shown
// upright. The bytes come from phones: every offset and size is checked against the segment
// before it is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantric {

enum ExifResult : int {
    kExifOk = 0,
    kExifNotJpeg = 1982,
    kExifNoExifSegment = 1983,
    kExifUnknownByteOrder = 1984,
    kExifDamaged = 1985,
};

struct ExifInfo {
    uint16_t orientation = 0;  // 0 when the picture carries none
};

// Walks to the first APP1 segment, checks its TIFF header and first directory, and the
// Exif and GPS directories that one points to; a damaged table anywhere fails the whole
// read. `info` is meaningful only when the result is kExifOk.
int ParseExif(const uint8_t* data, size_t length, ExifInfo& info);

// Clockwise degrees that turn a picture of this orientation upright: 3 -> 180, 6 -> 90,
// 8 -> 270; every other value (1, the mirrored ones, unknown) -> 0.
int ClockwiseRotationFor(uint16_t orientation);

}  // namespace vantric
