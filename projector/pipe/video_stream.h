// The H.264 stream a peer sends through the service: the pipe worker queues each media
// packet, a decoder thread joins the packets into units, decodes them and publishes the
// newest picture to the window, which draws it letterboxed.
//
// Threads: Push runs on the pipe worker; the decoder thread ("video-decode") owns the
// reassembler and the decoder; the window thread draws from the mailbox.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>

#include "common/media/packet_reassembler.h"
#include "common/pipe/message_queue.h"
#include "common/playback/frame_mailbox.h"
#include "common/playback/viewer_decoder.h"
#include "platform/sync/event.h"

namespace vantric::projector {

class VideoStream {
public:
    static constexpr uint32_t kRingSlots = 20;
    static constexpr uint32_t kPacketCapacity = 16384;

    // onPicture runs on the decoder thread after each picture published to the mailbox.
    VideoStream(FrameMailbox& mailbox, std::function<void()> onPicture);
    ~VideoStream();
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    bool Start();
    // Queues one media packet; a packet above kPacketCapacity is dropped.
    void Push(std::span<const uint8_t> packet);
    void Stop();

private:
    void Run();

    FrameMailbox& mailbox_;
    std::function<void()> onPicture_;
    MessageQueue ring_{kRingSlots, kPacketCapacity};
    platform::Event packetQueued_{false, false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Decoder thread only.
    PacketReassembler reassembler_;
    ViewerDecoder decoder_{false};
};

}  // namespace vantric::projector
