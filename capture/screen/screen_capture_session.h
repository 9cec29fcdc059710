// The helper's screen capture session: copies the capture monitor (XShm with XDamage, or
// plain XGetImage), encodes it with x264 from mediapack at the chosen output size and hands
// each unit to the service through the encoding section; a second thread publishes the
// pointer through the cursor section.
//
// Threads: the helper's handler thread constructs, pauses, resumes and stops; the capture
// thread owns the grabber and the encoder; the cursor thread owns the cursor watch. The
// state lock guards `running_` and the display size the cursor thread reads; the bitrate
// limit is an atomic that the handler thread sets and the capture thread reads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_session.h"
#include "capture/screen/display_mode.h"
#include "capture/screen/output_size.h"
#include "common/screen/screen_layout.h"
#include "common/screen/shared_buffer.h"
#include "libs/mediapack/binding/mediapack_binding.h"
#include "platform/sync/event.h"

namespace vantric::platform::x11 {
class ScreenGrabber;
}

namespace vantric::capture {

struct ScreenSessionSettings {
    // Folder of libmediapack.so; empty means the program's own folder.
    std::string libraryFolder;
    // The X display; empty means $DISPLAY.
    std::string displayName;
    // Where a changed display mode is recorded until it is restored; empty means
    // DefaultDisplayModeRecordPath().
    std::string displayModeRecordPath;
};

class ScreenCaptureSession : public CaptureSession {
public:
    // Opens the service's sections; without them the session stays idle.
    ScreenCaptureSession(const screen::CaptureOptions& options, const ScreenRect& monitor,
                         ScreenSessionSettings settings);
    ~ScreenCaptureSession() override;

    // Chooses the sizes and starts the capture and cursor threads; does nothing when idle
    // or already started. Returns 1.
    int StartCapture();
    void Stop() override;
    void Pause() override;
    void Resume() override;
    ScreenRect CaptureRect() const override { return monitor_; }
    uint32_t LimitBitrate(uint32_t limit) override;

    bool idle() const { return !encoding_ || !cursor_; }
    FrameSize outputSize() const { return output_; }

    // Writes one encoded unit into the encoding section (the writer never drops a unit
    // while the session runs and the service reads); returns 0.
    int OnEncodedFrame(const uint8_t* data, uint32_t length);

private:
    bool BindEncoder();
    // Switches the captured output's mode when the options ask for it (and mends a mode an
    // earlier session left changed).
    void ChangeDisplayMode();
    bool TryHardwareEncoder();
    // Starts x264 for source -> output size; on failure the service is told (an empty unit).
    bool StartEncoder(FrameSize source, int32_t bitrate);
    // The bitrate the stream asks for, held at or below the service's limit.
    int32_t WantedBitrate() const;
    screen::WriteResult WriteUnit(const uint8_t* data, uint32_t length);
    // Encodes the grabber's picture: the rows of its last copy converted again, none when refining.
    void Encode(const platform::x11::ScreenGrabber& grabber, bool refining, uint8_t* out, uint32_t* length);
    void CaptureThread();
    void CursorThread();
    // Waits while paused; false when the session stops.
    bool WaitWhileRunning();
    // Writes one cursor record; false when the service stopped reading them.
    bool PublishCursorRecord(const std::vector<uint8_t>& record);

    screen::CaptureOptions options_;
    ScreenRect monitor_;
    ScreenSessionSettings settings_;
    std::optional<screen::SharedBuffer> encoding_;
    std::optional<screen::SharedBuffer> cursor_;
    FrameSize display_;
    FrameSize output_;
    // Set by StartCapture before the capture thread starts: the output size's bitrate.
    int32_t requestedBitrate_ = 0;
    // The service's limit in bit/s (0: none); the capture thread applies it before each encode.
    std::atomic<uint32_t> bitrateLimit_{0};
    // Handler thread only: the output's mode change, undone by Stop.
    std::unique_ptr<DisplayModeChange> modeChange_;

    std::optional<MediapackBinding> mediapack_;

    std::atomic<bool> stop_{false};
    platform::Event stopEvent_{true, false};
    std::mutex stateLock_;
    std::condition_variable runningChanged_;
    bool running_ = false;
    bool started_ = false;
    std::thread captureThread_;
    std::thread cursorThread_;
};

// The factory the helper uses for CaptureOp::StartCapture.
CaptureSessionFactory MakeScreenSessionFactory(ScreenSessionSettings settings = {});

}  // namespace vantric::capture
