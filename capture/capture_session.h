// The screen capture session that CaptureOp::StartCapture creates: the helper only starts,
// pauses, resumes and stops it. Its capture and encoding live with the screen stream.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "capture/touch/touch_injector.h"
#include "common/protocol/capture_op.h"

namespace vantric::capture {

using CaptureOptionsBytes = std::array<uint8_t, kCaptureOptionsSize>;

class CaptureSession {
public:
    virtual ~CaptureSession() = default;
    // Ends every thread of the session; the helper discards it afterwards.
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // The captured monitor's rectangle in root-window pixels.
    virtual ScreenRect CaptureRect() const = 0;
    // Holds the encoder's bitrate at or below `limit` bit/s (0: no limit) from the next
    // frame on; returns the bitrate the encoder is given, 0 when the session encodes nothing.
    virtual uint32_t LimitBitrate(uint32_t limit) = 0;
};

// Creates and starts a session for the options and the current layout; null when no
// session can run (nothing is captured then).
using CaptureSessionFactory = std::function<std::unique_ptr<CaptureSession>(const CaptureOptionsBytes& options,
                                                                            const VirtualScreenLayout& layout)>;

}  // namespace vantric::capture
