// Reads the Exif orientation of arbitrary bytes, as a phone's picture file would give them.
#include <cstddef>
#include <cstdint>

#include "common/exif/exif_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantric::ExifInfo info;
    if (vantric::ParseExif(data, size, info) == vantric::kExifOk) {
        volatile int rotation = vantric::ClockwiseRotationFor(info.orientation);
        (void)rotation;
    }
    return 0;
}
