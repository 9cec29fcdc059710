/*
 * Serves the capture helper's pipe requests. HandleCaptureRequest reaches the one registered
 * CaptureHelper through an atomic pointer, and the helper turns each operation into calls on its
 * optional parts. The session, the monitor index and the layout change only under sessionMutex_.
 * Each step that rebuilds the layout unlocks first and then gives the result to the touch
 * injector, whose own layout callback takes the same lock.
 */
#include "capture/capture_helper.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/utf16.h"
#include "common/input/input_record.h"
#include "common/pipe/pipe_message.h"

namespace vantric::capture {
namespace {

// Atomic because the main thread sets it while pipe worker threads read it; while it is null,
// requests get no answer.
std::atomic<CaptureHelper*> gHelper{nullptr};

}  // namespace

CaptureHelper::CaptureHelper(CaptureHelperParts parts) : parts_(std::move(parts)), presentation_(parts_.libraryFolder) {
    if (parts_.input) {
        records_ = std::make_unique<InputRecordInjector>(*parts_.input);
        // The default lister captures a raw pointer to the injector. parts_ owns that injector for
        // as long as the helper lives.
        if (!parts_.listMonitors) {
            platform::x11::InputInjector* input = parts_.input.get();
            parts_.listMonitors = [input] { return input->Monitors(); };
        }
    }
    TouchInjectorOptions touchOptions;
    touchOptions.libraryFolder = parts_.libraryFolder;
    // This callback locks sessionMutex_ itself. Calling touch_ from code that already holds the
    // lock would therefore block.
    touchOptions.currentLayout = [this]() -> std::optional<VirtualScreenLayout> {
        std::lock_guard lock(sessionMutex_);
        return RefreshLayoutLocked(nullptr);
    };
    touch_ = std::make_unique<TouchInjector>(std::move(touchOptions));
}

CaptureHelper::~CaptureHelper() {
    // The injector threads and the session end before the parts they use.
    touch_.reset();
    std::lock_guard lock(sessionMutex_);
    if (session_) session_->Stop();
    session_.reset();
}

bool CaptureHelper::HasSession() {
    std::lock_guard lock(sessionMutex_);
    return session_ != nullptr;
}

VirtualScreenLayout CaptureHelper::RefreshLayoutLocked(std::vector<MonitorRecord>* records) {
    std::vector<MonitorRecord> list;
    // Without a lister, LayoutOf gets an empty list.
    if (parts_.listMonitors) list = BuildMonitorRecords(parts_.listMonitors());
    layout_ = LayoutOf(list, monitorIndex_);
    if (records) *records = std::move(list);
    return layout_;
}

void CaptureHelper::StartCapture(const CaptureOptionsBytes& options) {
    VirtualScreenLayout layout;
    {
        std::lock_guard lock(sessionMutex_);
        // A repeated start leaves the running session and the stored monitor index untouched.
        if (session_) return;
        ByteReader reader(options.data(), options.size());
        // The first four bytes of the options are a little-endian monitor index. The whole buffer
        // still goes to the session factory.
        monitorIndex_ = reader.I32Le();
        layout = RefreshLayoutLocked(nullptr);
        if (!parts_.startSession) {
            VLOG_WARN("capture", "screen capture is not available in this build; no session started");
        } else {
            session_ = parts_.startSession(options, layout);
        }
    }
    // Done after unlocking, because the touch injector may call back into currentLayout, which
    // takes the lock.
    touch_->UpdateVirtualScreen(layout);
}

void CaptureHelper::StopCapture() {
    std::lock_guard lock(sessionMutex_);
    if (!session_) return;
    session_->Stop();
    session_.reset();
}

void CaptureHelper::PauseCapture(bool pause) {
    std::lock_guard lock(sessionMutex_);
    if (!session_) return;
    if (pause) {
        session_->Pause();
    } else {
        session_->Resume();
    }
}

uint32_t CaptureHelper::LimitEncoderBitrate(uint32_t limit) {
    std::lock_guard lock(sessionMutex_);
    return session_ ? session_->LimitBitrate(limit) : 0;
}

void CaptureHelper::MoveCursor(uint16_t x, uint16_t y) {
    ScreenRect rect;
    {
        std::lock_guard lock(sessionMutex_);
        if (!session_) return;
        rect = session_->CaptureRect();
    }
    if (!parts_.input) return;
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    // An empty or inverted capture rectangle gives no place to move to.
    if (width <= 0 || height <= 0) return;
    // The peer's coordinates are relative to the captured monitor: add its origin and keep
    // 65535 on the last pixel.
    const auto scale = [](uint16_t value, int32_t extent) {
        // Example: width 1920, x 65535 gives trunc(1920 × 1.0) = 1920, clamped to 1919; x 32768
        // gives 960. With rect.left 1920, the cursor goes to 2880.
        return std::min(static_cast<int32_t>(std::trunc(extent * (value / 65535.0))), extent - 1);
    };
    parts_.input->MoveCursorTo(rect.left + scale(x, width), rect.top + scale(y, height));
}

bool CaptureHelper::SetClipboardText(std::span<const uint8_t> utf16) {
    if (!parts_.clipboard) return false;
    // The bytes are little-endian UTF-16 pairs; an odd trailing byte is dropped.
    std::u16string text(utf16.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(utf16[2 * i] | (utf16[2 * i + 1] << 8));
    }
    return parts_.clipboard->SetText(Utf16ToUtf8(text));
}

uint32_t CaptureHelper::ListMonitors(bool extend, std::span<uint8_t> reply) {
    // Extending comes first, so the records below already include the new virtual monitor.
    if (extend && parts_.extendVirtualDisplay) parts_.extendVirtualDisplay();
    std::vector<MonitorRecord> records;
    VirtualScreenLayout layout;
    {
        std::lock_guard lock(sessionMutex_);
        layout = RefreshLayoutLocked(&records);
    }
    touch_->UpdateVirtualScreen(layout);
    // The return value is the number of reply bytes written.
    return static_cast<uint32_t>(EncodeMonitorReply(records, reply));
}

void CaptureHelper::Inject(std::span<const uint8_t> bytes) {
    if (!records_) return;
    // Records that fail to decode are dropped without an answer.
    const auto record = input::DecodeInputRecord(bytes);
    if (record) records_->Inject(*record);
}

void CaptureHelper::MoveMouseAbsolute(uint32_t x, uint32_t y) {
    if (!parts_.input) return;
    parts_.input->MoveAbsolute(static_cast<int32_t>(x), static_cast<int32_t>(y), true);
}

void HandleCaptureRequest(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                          PipeRequestContext& context) {
    CaptureHelper* helper = gHelper.load();
    if (!helper) return;
    // Treats reply as MaxPipeMessageSize bytes long, so the pipe server's buffer must be at least
    // that size.
    helper->HandleRequest(std::span<const uint8_t>(message, length), std::span<uint8_t>(reply, MaxPipeMessageSize()),
                          replyLength, context.emptyReply, context.connection);
}

void SetCaptureHelper(CaptureHelper* helper) { gHelper.store(helper); }

}  // namespace vantric::capture
