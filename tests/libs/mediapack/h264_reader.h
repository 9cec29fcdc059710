// FFmpeg's H.264 decoder for the tests: whole units in, BGR24 pictures out.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace mediapack_test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;  // width x 3 bytes per row
};

class H264Reader {
public:
    H264Reader();
    ~H264Reader();
    H264Reader(const H264Reader&) = delete;
    H264Reader& operator=(const H264Reader&) = delete;

    // Decodes one unit; returns the pictures it completed (low delay: usually one).
    std::vector<Picture> Decode(const uint8_t* unit, uint32_t length);

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

// NAL unit types found in an Annex B unit, in order.
std::vector<int> NalTypes(const uint8_t* unit, uint32_t length);

}  // namespace mediapack_test
