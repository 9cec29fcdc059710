/*
 * Runs the decoder side of the video stream. Push copies each packet into the ring and sets the
 * event. Run wakes on that event, or every kWakeMs, drains the ring, and feeds each packet to the
 * reassembler, decoding each unit it completes into the mailbox. Stop sets the flag and the event,
 * then joins the thread.
 */
#include "projector/pipe/video_stream.h"

#include <vector>

#include "platform/sync/named_thread.h"

namespace vantric::projector {
namespace {

// How often the decoder looks at the stop flag while no packet comes.
constexpr int kWakeMs = 200;

}  // namespace

VideoStream::VideoStream(FrameMailbox& mailbox, std::function<void()> onPicture)
    : mailbox_(mailbox), onPicture_(std::move(onPicture)) {}

VideoStream::~VideoStream() { Stop(); }

bool VideoStream::Start() {
    // Start reports false when the thread could not be made.
    thread_ = platform::StartThread("video-decode", [this] { Run(); });
    return thread_.joinable();
}

void VideoStream::Push(std::span<const uint8_t> packet) {
    ring_.Push(packet.data(), static_cast<uint32_t>(packet.size()));
    packetQueued_.Set();
}

void VideoStream::Stop() {
    stop_ = true;
    // Setting the event after the flag lets a decoder blocked in Wait leave at once instead of
    // after up to 200 ms.
    packetQueued_.Set();
    if (thread_.joinable()) thread_.join();
}

void VideoStream::Run() {
    std::vector<uint8_t> packet(kPacketCapacity);
    while (!stop_) {
        packetQueued_.Wait(kWakeMs);
        // stop_ is checked again between packets, so a full ring does not hold up Stop.
        for (uint32_t length; !stop_ && (length = ring_.Pop(packet.data())) != MessageQueue::kEmpty;) {
            const uint8_t* unit = nullptr;
            size_t unitLength = 0;
            if (reassembler_.Push(packet.data(), length, unit, unitLength) != PacketReassembler::kUnitReady) continue;
            if (decoder_.DecodeUnit(unit, unitLength, mailbox_, ring_.HasUnread()) && onPicture_) onPicture_();
        }
    }
}

}  // namespace vantric::projector
