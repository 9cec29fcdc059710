/*
 * Holds one screen stream on the service side. The constructor opens two shared buffers, one for
 * encoded video and one for cursor records. Start registers the owning peer and spawns a start
 * thread that asks the capture helper over the pipe to capture; only when that succeeds and both
 * buffers exist does it spawn the video and cursor reader threads. Each reader waits on its
 * buffer, takes what the helper wrote and fragments it into prefixed data-channel messages for the
 * owner, and the video reader first adapts the encoder bitrate and waits for the channel to drain.
 * Stop or the destructor ends all three threads by raising stopping_, signalling both buffers and
 * joining.
 */
#include "service/core/screen/screen_source.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "base/byte_io.h"
#include "base/log.h"
#include "common/media/packet_fragmenter.h"
#include "common/peer/host_replies.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "platform/sync/named_thread.h"
#include "service/core/peers/peer_channel.h"

namespace vantric::service {

using screen::SharedBuffer;
using screen::TakeResult;

ScreenSource::ScreenSource(const screen::CaptureOptions& options, uint64_t peerId, const ScreenContext& context)
    : options_(options), context_(context) {
    // Values below kMinFrameRate are raised to it; higher values are kept as given.
    if (options_.FrameRate < screen::kMinFrameRate) options_.FrameRate = screen::kMinFrameRate;
    // Decided once here: a nonzero peer, a sink, and the sink reporting that peer's channel open.
    // CanSend depends on this flag for the object's whole life.
    dataChannel_ = peerId != 0 && context_.sink && context_.sink->IsOpen(peerId);
    // If either buffer comes back empty, sectionsReady stays false and the start thread never
    // launches the readers.
    encoding_ = SharedBuffer::Create(screen::EncodingBufferNames(), context_.helperUid);
    cursor_ = SharedBuffer::Create(screen::CursorBufferNames(), context_.helperUid);
}

ScreenSource::~ScreenSource() {
    // Stop() is the normal end; a source dropped without it still ends its threads.
    EndThreads();
}

void ScreenSource::EndThreads() {
    {
        std::lock_guard threads(threadsLock_);
        // The flag is raised under threadsLock_ because the start thread checks it under the same
        // lock before spawning readers. Either it sees the flag and spawns nothing, or both reader
        // handles are already stored when the joins below run.
        stopping_ = true;
    }
    // Readers block in WaitForData with no timeout, so only this signal wakes them to see
    // stopping_.
    if (encoding_) encoding_->Signal();
    if (cursor_) cursor_->Signal();
    // The start thread is joined first: once it has ended no reader can start any more.
    if (startThread_.joinable()) startThread_.join();
    // Reader handles are only assigned by the start thread, so they are joined after it.
    if (videoReader_.joinable()) videoReader_.join();
    if (cursorReader_.joinable()) cursorReader_.join();
}

void ScreenSource::Start(uint64_t peerId, RtcConnectionLostCallback lostCallback) {
    // Without a data channel owner_ stays 0, and every send path then returns early.
    if (dataChannel_ && peerId != 0 && context_.sink) {
        owner_ = peerId;
        lostCallback_ = lostCallback;
        if (lostCallback) context_.sink->AddConnectionLostCallback(peerId, lostCallback);
    }
    {
        std::lock_guard threads(threadsLock_);
        // Repeated Start calls keep the single start thread that is already running.
        if (!startThread_.joinable()) {
            startThread_ = platform::StartThread("screen start", [this] { ScreenStreamStartThread(); });
        }
    }
    // Runs on the caller's thread right away, without waiting for the helper to agree to capture.
    context_.startInputStream();
}

void ScreenSource::ScreenStreamStartThread() {
    // If the pipe cannot carry a header plus the serialized options, no request is sent and
    // neither reader starts.
    if (MaxPipeMessageSize() < kPipeMessageHeaderSize + screen::kCaptureOptionsBytes) return;
    if (!context_.endpoint) return;
    const auto bytes = screen::SerializeCaptureOptions(options_);
    uint32_t replyLength = 0;
    if (context_.endpoint->Send(kCaptureServerPipe, static_cast<uint16_t>(CaptureOp::StartCapture), bytes.data(),
                                static_cast<uint32_t>(bytes.size()), nullptr, 0, replyLength) != 0) {
        VLOG_WARN("screen", "the capture helper was not told to capture; the stream stays without video");
        return;
    }
    std::lock_guard threads(threadsLock_);
    if (stopping_ || !sectionsReady()) return;
    videoReader_ = platform::StartThread("video reader", [this] { EncodedVideoReaderThread(); });
    cursorReader_ = platform::StartThread("cursor reader", [this] { CursorReaderThread(); });
}

void ScreenSource::EncodedVideoReaderThread() {
    // The fragmenter calls SendVideoPacket with this object as self for each piece of a unit.
    PacketFragmenter fragmenter(&ScreenSource::SendVideoPacket, this);
    bool sendFailed = false;
    bool failing = false;
    bool ended = false;
    // Take calls this with the unit in the section. An empty unit is the helper's end marker.
    // sendFailed is cleared on each call so it describes only the latest unit, and without a
    // channel the unit is not sent.
    const std::function<void(std::span<const uint8_t>)> forward = [&](std::span<const uint8_t> unit) {
        sendFailed = false;
        if (unit.empty()) {
            ended = true;
        } else if (CanSend()) {
            sendFailed = fragmenter.Send(unit.data(), unit.size()) != PacketFragmenter::kSent;
            // Only units handed whole to the fragmenter are counted toward the rate.
            if (!sendFailed) rate_.UnitSent(unit.size());
        }
    };
    while (!stopping_) {
        if (encoding_->WaitForData(platform::kWaitForever) != platform::WaitStatus::Signalled) break;
        if (stopping_) break;
        // Bitrate and pacing happen before Take, so the unit stays in the section while the peer
        // drains. stopping_ is checked again afterwards because the pace wait can last up to
        // kMaxPaceWaitMs.
        FollowPeerLink();
        WaitForPeerToDrain();
        if (stopping_) break;
        if (encoding_->Take(forward) == TakeResult::Failed) break;
        if (ended) {
            ReportVideoEnded();
            break;
        }
        // A failed send loses that unit only (the peer's decoder recovers at the next key
        // frame); the reader goes on with the next one.
        if (sendFailed && !failing) VLOG_WARN("screen", "video packets could not be sent; units are being lost");
        if (!sendFailed && failing) VLOG_INFO("screen", "video packets are sent again");
        // Logs once per change of state. For example, the results fail, fail, ok give one warning
        // and then one info message.
        failing = sendFailed;
    }
}

void ScreenSource::FollowPeerLink() {
    if (!CanSend() || owner_ == 0 || !context_.endpoint) return;
    // UnitReady gets the time, the bytes buffered for the owner and the round trip; an empty
    // result means no new limit is due.
    const auto limit = rate_.UnitReady(EncoderRateController::Clock::now(), context_.sink->BufferedAmount(owner_),
                                       std::chrono::microseconds(context_.sink->RecentRoundTrip(owner_)));
    if (!limit) return;
    uint8_t reply[4] = {};
    uint32_t replyLength = 0;
    std::array<uint8_t, 4> payload{};
    // The limit goes out as 4 little-endian bytes. The reply counts only when exactly 4 bytes come
    // back, which are read as the bitrate the encoder now uses.
    ByteWriter(payload).U32Le(*limit);
    const bool answered = context_.endpoint->Send(
                              kCaptureServerPipe, static_cast<uint16_t>(CaptureOp::LimitEncoderBitrate), payload.data(),
                              static_cast<uint32_t>(payload.size()), reply, sizeof reply, replyLength) == 0 &&
                          replyLength == sizeof reply;
    if (!answered) {
        // limitFailing_ makes a run of failed requests log once; the next success clears it.
        if (!limitFailing_) VLOG_WARN("screen", "the capture helper did not take the encoder's bitrate limit");
        limitFailing_ = true;
        return;
    }
    limitFailing_ = false;
    const uint32_t bitrate = ByteReader(reply, sizeof reply).U32Le();
    rate_.Applied(*limit, bitrate);
    // Integer division truncates: a limit of 2500999 bit/s is logged as 2500 kbit/s.
    VLOG_DEBUG("screen", "encoder bitrate limit %u kbit/s (the encoder now runs at %u kbit/s)", *limit / 1000,
               bitrate / 1000);
}

void ScreenSource::WaitForPeerToDrain() {
    if (!CanSend() || owner_ == 0) return;
    using std::chrono::milliseconds;
    // The overall deadline is spent in slices of at most kPaceWaitSliceMs. With 120 ms left the
    // waits are 50, 50 and then about 20 ms, after which it returns and the unit is sent anyway.
    const auto giveUpAt = std::chrono::steady_clock::now() + milliseconds(kMaxPaceWaitMs);
    while (!stopping_) {
        const auto left = std::chrono::duration_cast<milliseconds>(giveUpAt - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        // True once the owner's buffered amount is at most kMaxBufferedVideo; false only means
        // this slice ran out.
        if (context_.sink->WaitBufferedAtMost(owner_, kMaxBufferedVideo,
                                              std::min(left, milliseconds(kPaceWaitSliceMs))))
            return;
    }
}

void ScreenSource::ReportVideoEnded() {
    VLOG_WARN("screen", "the capture helper cannot encode the screen; the peer is told the stream stopped");
    if (!CanSend() || owner_ == 0) return;
    const std::vector<uint8_t> stopped = BuildScreenReply(ScreenReply::Stopped);
    if (context_.sink->Send(owner_, stopped) != 0)
        VLOG_WARN("screen", "the peer could not be told that the stream stopped");
}

void ScreenSource::CursorReaderThread() {
    // The sender is fixed when the thread starts: nonzero StandardCursorIds selects prefix 13,
    // otherwise prefix 7.
    PacketFragmenter fragmenter(
        options_.StandardCursorIds != 0 ? &ScreenSource::SendCursorType13 : &ScreenSource::SendCursorType7, this);
    const std::function<void(std::span<const uint8_t>)> forward = [&](std::span<const uint8_t> record) {
        // Records shorter than kCursorRecordSize are dropped. The fragmenter's result is ignored,
        // since both cursor senders return 0.
        if (record.size() >= screen::kCursorRecordSize && CanSend()) fragmenter.Send(record.data(), record.size());
    };
    while (!stopping_) {
        if (cursor_->WaitForData(platform::kWaitForever) != platform::WaitStatus::Signalled) break;
        if (stopping_) break;
        if (cursor_->Take(forward) == TakeResult::Failed) break;
    }
}

// The buffer holds the prefix byte and then the packet. Callers keep length at or below
// kSendBufferSize - 1, so 16383 bytes plus the prefix fill the 16384-byte buffer exactly. Each
// reader passes its own buffer, so the two threads never write to the same one.
int ScreenSource::SendPrefixed(std::array<uint8_t, kSendBufferSize>& buffer, uint8_t prefix, const uint8_t* packet,
                               uint32_t length) {
    buffer[0] = prefix;
    std::memcpy(buffer.data() + 1, packet, length);
    return context_.sink->Send(owner_, std::span(buffer.data(), length + 1));
}

int ScreenSource::SendVideoPacket(const uint8_t* packet, uint32_t length, void* self) {
    auto* source = static_cast<ScreenSource*>(self);
    // Too long gives -2; no owner or a failed send gives -1.
    if (length > kSendBufferSize - 1) return -2;
    if (source->owner_ == 0) return -1;
    return source->SendPrefixed(source->videoBuffer_, kPrefixVideo, packet, length) == 0 ? 0 : -1;
}

int ScreenSource::SendCursorType7(const uint8_t* packet, uint32_t length, void* self) {
    auto* source = static_cast<ScreenSource*>(self);
    // Cursor pieces that are dropped or fail to send still report 0, so the fragmenter never sees
    // a cursor error.
    if (source->owner_ != 0 && length <= kSendBufferSize - 1) {
        source->SendPrefixed(source->cursorBuffer_, kPrefixCursorLegacy, packet, length);
    }
    return 0;
}

int ScreenSource::SendCursorType13(const uint8_t* packet, uint32_t length, void* self) {
    auto* source = static_cast<ScreenSource*>(self);
    if (source->owner_ != 0 && length <= kSendBufferSize - 1) {
        source->SendPrefixed(source->cursorBuffer_, kPrefixCursor, packet, length);
    }
    return 0;
}

void ScreenSource::Stop(bool stopInput, bool removeLostCallback) {
    // OnScreenPeerLost passes false here and keeps the callback registered.
    if (removeLostCallback && owner_ != 0 && lostCallback_ && context_.sink) {
        context_.sink->RemoveConnectionLostCallback(owner_, lostCallback_);
    }
    if (context_.endpoint) {
        uint8_t ack = 0;
        uint32_t replyLength = 0;
        // The helper's one-byte answer is awaited before the threads end. A failure is only
        // logged, and teardown goes on.
        if (context_.endpoint->Send(kCaptureServerPipe, static_cast<uint16_t>(CaptureOp::StopCapture), nullptr, 0, &ack,
                                    1, replyLength) != 0) {
            VLOG_WARN("screen", "the capture helper did not acknowledge the stop");
        }
    }
    // Threads are joined before the buffers are reset, since both readers use encoding_ and
    // cursor_.
    EndThreads();
    encoding_.reset();
    cursor_.reset();
    // The buffers' names are removed only after this object's handles are closed.
    SharedBuffer::Unlink(screen::EncodingBufferNames());
    SharedBuffer::Unlink(screen::CursorBufferNames());
    if (stopInput) context_.stopInputStream();
}

}  // namespace vantric::service
