// The service's side of one screen stream: it creates the shared sections, tells the
// capture helper to capture, and forwards the encoded units and cursor records the helper
// writes there to the owning peer.
//
// Threads: the caller (peer session, connection-lost callback) constructs, starts and stops
// under the screen lock; the start thread sends CaptureOp::StartCapture and then starts the
// two readers. threadsLock_ guards the thread handles between the start thread and Stop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "common/screen/screen_layout.h"
#include "common/screen/shared_buffer.h"
#include "service/core/peers/peer_channel.h"
#include "service/core/screen/encoder_rate_controller.h"
#include "service/core/screen/heartbeat_delegate.h"
#include "service/core/screen/screen_context.h"

namespace vantric::service {

// Data-channel prefixes of the screen stream's messages.
inline constexpr uint8_t kPrefixVideo = 5;
inline constexpr uint8_t kPrefixCursorLegacy = 7;
inline constexpr uint8_t kPrefixCursor = 13;
inline constexpr uint32_t kSendBufferSize = 16384;
// Video is held back while more than this waits in the peer's data channel: the unit stays in
// the section, so the helper's encoder waits for a slow peer instead of queueing without bound.
inline constexpr uint64_t kMaxBufferedVideo = 64 * 1024;
// A peer that drains nothing for this long gets the next unit anyway; the helper's writer
// gives up only after a far longer silence of the reader.
inline constexpr int kMaxPaceWaitMs = 2000;
// The channel's drain is waited for in slices of this, so that a stop is seen within one.
inline constexpr int kPaceWaitSliceMs = 50;

class ScreenSource : public HeartbeatDelegate {
public:
    // Stores the options (frame rate at least 30) and creates the shared objects. A peer id
    // of 0 means no peer; the data-channel flag is the sink's answer for the peer.
    ScreenSource(const screen::CaptureOptions& options, uint64_t peerId, const ScreenContext& context);
    ~ScreenSource() override;
    ScreenSource(const ScreenSource&) = delete;
    ScreenSource& operator=(const ScreenSource&) = delete;

    // Starts the stream for the peer (see StartScreenStreaming).
    void Start(uint64_t peerId, RtcConnectionLostCallback lostCallback);
    // Tells the helper to stop and waits for its answer, ends the threads and closes the
    // shared objects. The object is destroyed by its owner afterwards.
    void Stop(bool stopInput, bool removeLostCallback) override;

    const screen::CaptureOptions& options() const { return options_; }
    bool hasDataChannel() const { return dataChannel_; }
    bool sectionsReady() const { return encoding_.has_value() && cursor_.has_value(); }

private:
    static int SendVideoPacket(const uint8_t* packet, uint32_t length, void* self);
    static int SendCursorType7(const uint8_t* packet, uint32_t length, void* self);
    static int SendCursorType13(const uint8_t* packet, uint32_t length, void* self);
    int SendPrefixed(std::array<uint8_t, kSendBufferSize>& buffer, uint8_t prefix, const uint8_t* packet,
                     uint32_t length);

    // Raises the stop flag, wakes the readers and joins every thread.
    void EndThreads();
    void ScreenStreamStartThread();
    void EncodedVideoReaderThread();
    // A unit is ready: the encoder's bitrate follows what the owner's link drains.
    void FollowPeerLink();
    // Waits while the owner's data channel holds more than kMaxBufferedVideo: the channel
    // wakes it as it sends, so the next unit goes as soon as there is room.
    void WaitForPeerToDrain();
    // The helper cannot encode (an empty unit in the section): the peer learns the stream stopped.
    void ReportVideoEnded();
    void CursorReaderThread();
    bool CanSend() const { return dataChannel_ && context_.sink != nullptr; }

    screen::CaptureOptions options_;
    ScreenContext context_;
    std::optional<screen::SharedBuffer> encoding_;
    std::optional<screen::SharedBuffer> cursor_;
    std::atomic<bool> stopping_{false};
    bool dataChannel_ = false;
    uint64_t owner_ = 0;  // the registered owning peer, 0 for none
    RtcConnectionLostCallback lostCallback_ = nullptr;

    std::mutex threadsLock_;
    std::thread startThread_;
    std::thread videoReader_;
    std::thread cursorReader_;

    // Only the video reader uses these.
    EncoderRateController rate_;
    bool limitFailing_ = false;

    // Only the video reader uses the first, only the cursor reader the second.
    std::array<uint8_t, kSendBufferSize> videoBuffer_{};
    std::array<uint8_t, kSendBufferSize> cursorBuffer_{};
};

}  // namespace vantric::service
