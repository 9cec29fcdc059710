// The process-wide state of the capture helper and its request handler for
// quorel_pipe_cap_server: the capture session, the monitor layout, input injection, the
// clipboard, the presentation library and the touch and pen injectors.
//
// Threads: the helper starts none itself. Its owner (RunCaptureHelper, on the main thread)
// makes it, calls the first StartCapture and destroys it after the pipe server has stopped.
// HandleRequest runs on the pipe server's worker threads, one per connection: the service's
// long-held input connection and its one-shot requests, so any two calls may overlap.
// sessionMutex_ guards the session, the monitor index and the layout; the touch injector's
// threads read the layout through the same lock. The capture session and the touch
// injector own their threads and end them in Stop and in their destructors, which run
// before the parts they use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_session.h"
#include "capture/input_record_injector.h"
#include "capture/monitor_records.h"
#include "capture/presentation_library.h"
#include "capture/touch/touch_injector.h"
#include "common/pipe/pipe_handler.h"
#include "platform/x11/clipboard_owner.h"
#include "platform/x11/input_injector.h"

namespace vantric::capture {

struct CaptureHelperParts {
    // Null parts make their operations do nothing (the clipboard then answers 0).
    std::unique_ptr<platform::x11::InputInjector> input;
    std::unique_ptr<platform::x11::ClipboardOwner> clipboard;
    // The monitors in RandR order; defaults to the input injector's display.
    std::function<std::vector<platform::x11::X11Monitor>()> listMonitors;
    // The extend step of CaptureOp::ListMonitors.
    std::function<void()> extendVirtualDisplay;
    // Unset: StartCapture creates no session (no screen capture in this build).
    CaptureSessionFactory startSession;
    // Folder of libslidectl.so and libtapinject.so; empty means the program's folder.
    std::string libraryFolder;
};

class CaptureHelper {
public:
    explicit CaptureHelper(CaptureHelperParts parts);
    ~CaptureHelper();
    CaptureHelper(const CaptureHelper&) = delete;
    CaptureHelper& operator=(const CaptureHelper&) = delete;

    // One whole request frame from the client connection numbered `connection`; fills reply
    // (capacity bytes) and replyLength, or sets emptyReply for an answer without bytes.
    // replyLength 0 without emptyReply: no answer.
    void HandleRequest(std::span<const uint8_t> request, std::span<uint8_t> reply, uint32_t& replyLength,
                       bool& emptyReply, uint64_t connection);

    // CaptureOp::StartCapture: ignored while a session exists.
    void StartCapture(const CaptureOptionsBytes& options);
    bool HasSession();

    TouchInjector& touch() { return *touch_; }

private:
    void StopCapture();
    void PauseCapture(bool pause);
    void MoveCursor(uint16_t x, uint16_t y);
    bool SetClipboardText(std::span<const uint8_t> utf16);
    // Builds the records and layout for the last requested monitor and keeps the layout.
    // Call with sessionMutex_ held; the caller tells the touch library after unlocking.
    VirtualScreenLayout RefreshLayoutLocked(std::vector<MonitorRecord>* records);
    uint32_t ListMonitors(bool extend, std::span<uint8_t> reply);
    void Inject(std::span<const uint8_t> record);
    void MoveMouseAbsolute(uint32_t x, uint32_t y);
    // CaptureOp::LimitEncoderBitrate: the session's bitrate from now on, 0 without a session.
    uint32_t LimitEncoderBitrate(uint32_t limit);

    CaptureHelperParts parts_;
    // Over parts_.input; null without it.
    std::unique_ptr<InputRecordInjector> records_;
    PresentationLibrary presentation_;

    // Guards the session, the requested monitor index and the layout.
    std::mutex sessionMutex_;
    std::unique_ptr<CaptureSession> session_;
    int32_t monitorIndex_ = 0;
    VirtualScreenLayout layout_;

    std::unique_ptr<TouchInjector> touch_;
};

// The handler of the helper's pipe; forwards to the helper set below (none: no answer).
void HandleCaptureRequest(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                          PipeRequestContext& context);
// The helper that HandleCaptureRequest serves; it must outlive the pipe server.
void SetCaptureHelper(CaptureHelper* helper);

}  // namespace vantric::capture
