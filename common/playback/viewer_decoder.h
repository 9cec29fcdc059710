// Decodes the H.264 or HEVC units of a screen stream and hands each picture, as planar I420
// scaled down to the size it is drawn at, to a frame mailbox. Decodes on a VAAPI device when
// the machine has a render node, else in software with up to four slice threads. Low delay:
// one picture taken per unit.
//
// Threads: one thread (the stream's reader) decodes; the mailbox carries the pictures to
// the drawing thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/decode/video_decoder.h"
#include "common/playback/frame_mailbox.h"

struct AVFrame;
struct SwsContext;

namespace vantric {

class ViewerDecoder {
public:
    // A decoder that failed to start (ready() false) drops every unit: the stream shows nothing.
    explicit ViewerDecoder(bool hevc);
    ~ViewerDecoder();
    ViewerDecoder(const ViewerDecoder&) = delete;
    ViewerDecoder& operator=(const ViewerDecoder&) = delete;

    bool ready() const { return decoder_.ready(); }
    bool hardware() const { return decoder_.hardware(); }

    // Decodes one unit; when it gives a picture, writes it into the mailbox's write slot and
    // publishes it. False when the unit gave no picture (a failed unit is dropped).
    bool DecodeUnit(const uint8_t* unit, size_t length, FrameMailbox& mailbox);

private:
    // Copies a software frame into `picture` as I420 (limited range, its own matrix): the
    // planes of a limited-range 4:2:0 frame as they are or scaled down to the draw size when
    // that is smaller, any other format converted at its own size.
    bool CopyToI420(const AVFrame* frame, FrameMailbox::Size drawSize, I420Picture& picture);

    VideoDecoder decoder_;
    struct ConverterInput {
        int format = -1;
        int width = 0;
        int height = 0;
        bool fullRange = false;
        YuvMatrix matrix = YuvMatrix::Bt601;
        bool operator==(const ConverterInput&) const = default;
    };
    SwsContext* converter_ = nullptr;
    ConverterInput converterInput_;  // what converter_ was made for
};

}  // namespace vantric
