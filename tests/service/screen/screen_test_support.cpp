/*
 * Gives the recording sink a simulated link and the fake helper its replies. Each accepted send
 * adds its size to a byte count, and DrainLinkLocked reduces that count by rate × elapsed time.
 * BufferedAmount reports the count on top of the channel's own, so a reader that paces on buffered
 * bytes sees a slow link.
 */
#include "tests/service/screen/screen_test_support.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "common/screen/screen_layout.h"
#include "platform/sync/section.h"
#include "service/core/screen/screen_source.h"

namespace vantric::test {

int RecordingSink::Send(uint64_t peerId, std::span<const uint8_t> message) {
    // Sleeps before taking lock_, so a slow peer does not also block BufferedAmount callers.
    if (sendDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sendDelayMs));
    {
        std::lock_guard guard(lock_);
        if (!message.empty() && message[0] == service::kPrefixVideo && failVideoSends > 0) {
            --failVideoSends;
            // The failed message is never recorded, because the base Send is skipped.
            return -1;
        }
        if (linkRate_ != 0) {
            DrainLinkLocked();
            // The link is drained up to now before the message joins it, so time elapsed before
            // this send cannot carry these bytes.
            linkQueued_ += static_cast<double>(message.size());
        }
    }
    return RecordingPeerChannel::Send(peerId, message);
}

void RecordingSink::DrainLinkLocked() {
    const auto now = std::chrono::steady_clock::now();
    // For example, 125000 B/s over 0.2 s carries 25000 bytes. The queue never goes below zero.
    const double carried = std::chrono::duration<double>(now - linkDrainedAt_).count() * static_cast<double>(linkRate_);
    linkQueued_ = std::max(0.0, linkQueued_ - carried);
    linkDrainedAt_ = now;
}

uint64_t RecordingSink::BufferedAmount(uint64_t peerId) {
    std::lock_guard guard(lock_);
    if (linkRate_ != 0) DrainLinkLocked();
    return RecordingPeerChannel::BufferedAmount(peerId) + static_cast<uint64_t>(linkQueued_);
}

void RecordingSink::SetLinkRate(uint64_t bytesPerSecond) {
    std::lock_guard guard(lock_);
    linkRate_ = bytesPerSecond;
    // Starts with an empty queue and a fresh clock, so time before the rate was set is not
    // counted.
    linkQueued_ = 0;
    linkDrainedAt_ = std::chrono::steady_clock::now();
}

FakeCaptureHelper::FakeCaptureHelper() : RecordingPipeServer(kCaptureServerPipe, kServicePipe, Unscripted::NoReply) {
    Respond(CaptureOp::StopCapture, [this](const std::vector<uint8_t>&) {
        // Runs inside the StopCapture request, so it sees whether the service closed its sections
        // before or after asking the helper to stop.
        sectionsAtStop = platform::Section::Open(screen::kEncodingSectionName).has_value();
        return std::vector<uint8_t>{1};
    });
    Respond(CaptureOp::LimitEncoderBitrate,
            [](const std::vector<uint8_t>& payload) -> std::optional<std::vector<uint8_t>> {
                // A payload of any size other than 4 bytes gets std::nullopt instead of an echo.
                if (payload.size() != 4) return std::nullopt;
                return payload;
            });
}

}  // namespace vantric::test
