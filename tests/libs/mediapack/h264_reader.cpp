/*
 * Decodes H.264 units for the tests and turns each decoded frame into a packed BGR24 picture with
 * swscale. NalTypes lists the NAL unit types after each Annex B start code.
 */
#include "h264_reader.h"

#include <stdexcept>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace mediapack_test {

H264Reader::H264Reader() {
    if (!decoder_.Open({})) throw std::runtime_error("cannot open the H.264 decoder");
}

std::vector<Picture> H264Reader::Decode(const uint8_t* unit, uint32_t length) {
    std::vector<Picture> pictures;
    if (!decoder_.Send(unit, length)) return pictures;
    // Drains every frame the unit completed, not just the first.
    while (const AVFrame* frame = decoder_.Receive()) {
        Picture picture;
        picture.width = frame->width;
        picture.height = frame->height;
        picture.bgr.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
        // A context is made and freed per frame, so pictures of differing size or format each get
        // a matching one.
        SwsContext* converter = sws_getContext(
            frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
            AV_PIX_FMT_BGR24, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        uint8_t* planes[1] = {picture.bgr.data()};
        // A stride of width * 3 with no padding matches the size given to bgr.
        int strides[1] = {picture.width * 3};
        sws_scale(converter, frame->data, frame->linesize, 0, frame->height, planes, strides);
        sws_freeContext(converter);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

std::vector<int> NalTypes(const uint8_t* unit, uint32_t length) {
    std::vector<int> types;
    // Stopping at i + 3 < length keeps unit[i + 3] in range; a four-byte start code matches one
    // byte later, at its 00 00 01.
    for (uint32_t i = 0; i + 3 < length; ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            // The low five bits of the byte after the start code are the NAL unit type.
            types.push_back(unit[i + 3] & 0x1F);
            i += 3;
        }
    }
    return types;
}

}  // namespace mediapack_test
