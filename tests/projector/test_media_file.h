// Media files made in the test with FFmpeg: H.264 video of one colour and an AAC tone.
#pragma once

#include <string>

namespace vantric::test {

struct TestMediaFile {
    double seconds = 3;
    bool video = true;
    bool audio = true;
    int width = 320;
    int height = 240;
    // Y'CbCr of every picture (BT.601 limited range).
    int y = 81, u = 90, v = 240;
};

// Writes an MP4; false when an encoder or the muxer is missing.
bool WriteTestMp4(const std::string& path, const TestMediaFile& file);

}  // namespace vantric::test
