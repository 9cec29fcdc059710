// H.264 decoding for the tests: whole units in, BGR24 pictures out.
#pragma once

#include <cstdint>
#include <vector>

#include "common/decode/video_decoder.h"

namespace mediapack_test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;  // width x 3 bytes per row
};

class H264Reader {
public:
    H264Reader();

    // Decodes one unit; returns the pictures it completed (low delay: usually one).
    std::vector<Picture> Decode(const uint8_t* unit, uint32_t length);

private:
    vantric::VideoDecoder decoder_;
};

// NAL unit types found in an Annex B unit, in order.
std::vector<int> NalTypes(const uint8_t* unit, uint32_t length);

}  // namespace mediapack_test
