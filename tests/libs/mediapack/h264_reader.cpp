#include "h264_reader.h"

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace mediapack_test {

H264Reader::H264Reader() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_ = avcodec_alloc_context3(codec);
    context_->thread_count = 1;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(context_, codec, nullptr) < 0) throw std::runtime_error("cannot open the H.264 decoder");
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
}

H264Reader::~H264Reader() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
}

std::vector<Picture> H264Reader::Decode(const uint8_t* unit, uint32_t length) {
    std::vector<Picture> pictures;
    packet_->data = const_cast<uint8_t*>(unit);
    packet_->size = static_cast<int>(length);
    if (avcodec_send_packet(context_, packet_) < 0) return pictures;
    while (avcodec_receive_frame(context_, frame_) == 0) {
        Picture picture;
        picture.width = frame_->width;
        picture.height = frame_->height;
        picture.bgr.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
        SwsContext* converter =
            sws_getContext(frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format), frame_->width,
                           frame_->height, AV_PIX_FMT_BGR24, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        uint8_t* planes[1] = {picture.bgr.data()};
        int strides[1] = {picture.width * 3};
        sws_scale(converter, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
        sws_freeContext(converter);
        av_frame_unref(frame_);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

std::vector<int> NalTypes(const uint8_t* unit, uint32_t length) {
    std::vector<int> types;
    for (uint32_t i = 0; i + 3 < length; ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            types.push_back(unit[i + 3] & 0x1F);
            i += 3;
        }
    }
    return types;
}

}  // namespace mediapack_test
