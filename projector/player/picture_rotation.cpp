/*
 * Finds the clockwise quarter turn that shows a stream upright and turns an I420 picture by it,
 * plane by plane. StreamRotation reads the angle from the display matrix, else from the "rotate"
 * tag. RotateI420 sizes the target, swapping width and height for 90 and 270, and RotatePlane
 * copies each luma and chroma sample to its turned place.
 */
#include "projector/player/picture_rotation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace vantric::projector {
namespace {

// A clockwise angle as one of 0, 90, 180, 270; -1 for an angle between them.
int QuarterTurns(double clockwise) {
    const long rounded = std::lround(clockwise);
    // Worked: -90 rounds to -90, a multiple of 90, and becomes ((-90 % 360) + 360) % 360 = 270; 45
    // gives -1.
    if (std::fabs(clockwise - static_cast<double>(rounded)) > 0.5 || rounded % 90 != 0) return -1;
    return static_cast<int>(((rounded % 360) + 360) % 360);
}

// One plane of width x height one-byte samples.
void RotatePlane(const uint8_t* from, int fromPitch, int width, int height, int degrees, uint8_t* to, int toPitch) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = from + static_cast<size_t>(y) * fromPitch;
        for (int x = 0; x < width; ++x) {
            int toX = x;
            int toY = y;
            switch (degrees) {
                case 90:
                    // For 90 degrees, sample (x, y) goes to column height-1-y, row x: in a 4x2
                    // plane, (0,0) lands at (1,0) of the 2x4 result.
                    toX = height - 1 - y;
                    toY = x;
                    break;
                case 180:
                    toX = width - 1 - x;
                    toY = height - 1 - y;
                    break;
                case 270:
                    toX = y;
                    toY = width - 1 - x;
                    break;
                default: break;
            }
            to[static_cast<size_t>(toY) * toPitch + toX] = row[x];
        }
    }
}

}  // namespace

int StreamRotation(const AVStream* stream) {
    // The matrix gives the counter-clockwise angle of the turn.
    if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        // A matrix angle of 90 becomes QuarterTurns(-90) = 270 clockwise; an in-between angle (-1)
        // becomes 0 through max; a NaN angle falls through to the tag.
        if (!std::isnan(counterClockwise)) return std::max(QuarterTurns(-counterClockwise), 0);
    }
    if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
        char* end = nullptr;
        const long degrees = std::strtol(tag->value, &end, 10);
        // Only a tag that is wholly a decimal number counts, and it is taken as clockwise: "90"
        // gives 90, while "90deg" or an empty value gives 0.
        if (end != tag->value && *end == '\0') return std::max(QuarterTurns(static_cast<double>(degrees)), 0);
    }
    return 0;
}

void RotateI420(const I420Picture& from, int degrees, I420Picture& to) {
    const bool sideways = degrees == 90 || degrees == 270;
    to.Resize(sideways ? from.height : from.width, sideways ? from.width : from.height);
    RotatePlane(from.luma(), from.lumaPitch(), from.width, from.height, degrees, to.writableLuma(), to.lumaPitch());
    RotatePlane(from.u(), from.chromaPitch(), from.chromaWidth(), from.chromaHeight(), degrees, to.writableU(),
                to.chromaPitch());
    RotatePlane(from.v(), from.chromaPitch(), from.chromaWidth(), from.chromaHeight(), degrees, to.writableV(),
                to.chromaPitch());
}

}  // namespace vantric::projector
