// Decodes the H.264 or HEVC units of a screen stream and hands each picture, as planar I420
// (the decoder's own planes, or scaled down to the size it is drawn at), to a frame mailbox.
// Decodes on a VAAPI device when the machine has a render node, else in software with up to
// four slice threads. Low delay: one picture taken per unit.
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

    // The largest picture any host sends.
    static constexpr int kMaxWidth = 7680;
    static constexpr int kMaxHeight = 4320;

    // The host's largest monitor, each side (its pictures are never larger, but for the
    // encoder's alignment); pictures beyond it, or beyond kMaxWidth x kMaxHeight, are refused.
    void SetMonitorBound(int width, int height);

    bool ready() const { return decoder_.ready(); }
    bool hardware() const { return decoder_.hardware(); }

    // Decodes one unit; when it gives a picture, writes it into the mailbox's write slot and
    // publishes it. False when the unit gave no picture (a failed unit is dropped) or one
    // beyond the bound.
    // moreWaiting: more of the stream has arrived behind the unit, so its picture will likely
    // be replaced before it is drawn: it is not scaled here (the drawing side scales it if it
    // is the one drawn).
    bool DecodeUnit(const uint8_t* unit, size_t length, FrameMailbox& mailbox, bool moreWaiting = false);

private:
    // Makes a software frame the mailbox's write slot as I420 (limited range, its own
    // matrix): a limited-range 4:2:0 frame held as it is, or scaled down to the draw size when
    // that is smaller and nothing more waits; any other format converted.
    bool ToPicture(const AVFrame* frame, FrameMailbox& mailbox, bool moreWaiting);
    // Converts the frame into the picture's own planes at its own size.
    bool Convert(const AVFrame* frame, I420Picture& picture);

    VideoDecoder decoder_;
    int boundWidth_ = kMaxWidth;
    int boundHeight_ = kMaxHeight;
    bool refusalLogged_ = false;
    struct ConverterInput {
        int format = -1;
        int width = 0;
        int height = 0;
        bool fullRange = false;
        YuvMatrix matrix = YuvMatrix::Bt601;
        bool operator==(const ConverterInput&) const = default;
    };
    // Where a picture is scaled before it is swapped into the write slot; then it holds the
    // frame it was scaled from until the next scaling.
    I420Picture scaled_;
    SwsContext* converter_ = nullptr;
    ConverterInput converterInput_;  // what converter_ was made for
};

}  // namespace vantric
