/*
 * Runs one screen stream. StartCapture sizes the output, may switch the display mode, binds x264
 * from mediapack and starts two threads. The capture thread waits on the grabber for damage, grabs
 * and encodes changed frames paced to the frame rate, encodes the unchanged picture a few more
 * times, and writes each unit to the encoding section; a layout change reopens the grabber and
 * restarts the encoder on a new size. The cursor thread publishes a shape record on each shape
 * change and once after a delay, and position records while the peer wants move updates. Stop sets
 * the flag and event both threads wait on, joins them and then restores the display mode.
 */
#include "capture/screen/screen_capture_session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/log.h"
#include "capture/screen/cursor_records.h"
#include "platform/sync/named_thread.h"
#include "platform/x11/cursor_watch.h"
#include "platform/x11/screen_grabber.h"

namespace vantric::capture {
namespace {

using Clock = std::chrono::steady_clock;

// This is the longest wait for damage when no refinement is due. A timeout only loops, which
// rechecks stop and pause.
constexpr int kFrameWaitMs = 500;
// The first shape record goes out this long after the cursor thread starts, even without a shape
// change.
constexpr int kInitialShapeDelayMs = 1000;
// After a change the unchanged picture is encoded this many more times at the frame rate, so
// that the encoder sharpens what the first frames of the change left blurred (small text
// above all); after that an unchanged screen sends nothing.
constexpr int kRefineFrames = 15;
// How often the pointer position is read while the peer wants move updates.
constexpr int kPointerPollMs = 16;

// The hardware encoder's sink has no user data: it reaches the one session through this.
std::atomic<ScreenCaptureSession*> gHardwareSession{nullptr};

// Hands each unit to the session that TryHardwareEncoder set; a unit that arrives while none is
// set is dropped. Always returns 0.
int HardwareUnitSink(const uint8_t* data, uint32_t length) {
    if (ScreenCaptureSession* session = gHardwareSession.load()) session->OnEncodedFrame(data, length);
    return 0;
}

// There are no GPU frames on this platform: the provider reports that no frame source exists.
int HardwareFrameProvider(void**, void**, void*) { return -3; }

}  // namespace

// The cursor section is opened only after the encoding section. If it is missing, the encoding
// section is released too, and idle() reports the session idle.
ScreenCaptureSession::ScreenCaptureSession(const screen::CaptureOptions& options, const ScreenRect& monitor,
                                           ScreenSessionSettings settings)
    : options_(options), monitor_(monitor), settings_(std::move(settings)) {
    encoding_ = screen::SharedBuffer::Open(screen::EncodingBufferNames());
    if (!encoding_) {
        VLOG_WARN("capture", "the encoding section is missing; the session stays idle");
        return;
    }
    cursor_ = screen::SharedBuffer::Open(screen::CursorBufferNames());
    if (!cursor_) {
        VLOG_WARN("capture", "the cursor section is missing; the session stays idle");
        encoding_.reset();
    }
}

ScreenCaptureSession::~ScreenCaptureSession() { Stop(); }

bool ScreenCaptureSession::BindEncoder() {
    // Only the x264 part is asked for; TryHardwareEncoder reads the hardware exports from the same
    // binding.
    mediapack_ = BindMediapack(settings_.libraryFolder, {MediapackPart::X264});
    return mediapack_.has_value();
}

bool ScreenCaptureSession::TryHardwareEncoder() {
    const MediapackApi& api = mediapack_->api;
    // Both exports are needed because the encoder is released right after its init call.
    if (!api.hwEncoderInit || !api.hwEncoderRelease) return false;
    gHardwareSession = this;
    const int result = api.hwEncoderInit(
        options_.EncoderCodec, nullptr, output_.width, output_.height, options_.FrameRate, options_.EncoderParam,
        EncoderBitrate(output_.width, output_.height), &HardwareFrameProvider, &HardwareUnitSink);
    api.hwEncoderRelease();
    gHardwareSession = nullptr;
    if (result != 0) VLOG_INFO("capture", "no hardware encoder (%d); encoding with x264", result);
    // A zero result makes CaptureThread return without grabbing. Any other result falls back to
    // x264.
    return result == 0;
}

int ScreenCaptureSession::StartCapture() {
    // Returns 1 on every path, so the caller learns nothing from it; idle() and the log tell what
    // happened.
    if (idle() || started_) return 1;
    const int32_t width = monitor_.right - monitor_.left;
    const int32_t height = monitor_.bottom - monitor_.top;
    VLOG_INFO("capture", "capturing monitor %d (%dx%d at %d,%d)", options_.MonitorIndex, width, height, monitor_.left,
              monitor_.top);
    if (width <= 0 || height <= 0) {
        VLOG_WARN("capture", "monitor %d is not on the screen; nothing is captured", options_.MonitorIndex);
        return 1;
    }
    {
        // running_ is set here, so the capture thread does not wait for a Resume at start.
        // display_ gives the cursor thread a size before any mode change.
        std::lock_guard lock(stateLock_);
        display_ = {width, height};
        running_ = true;
    }
    // The output size comes from the monitor's size before any mode change, and it is the size
    // Apply is then asked to match.
    output_ = ChooseOutputSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height), options_);
    ChangeDisplayMode();
    // ChooseOutputSize makes sizes even, so a dimension of 1 has already become 0 and is caught
    // here. The check comes after ChangeDisplayMode, so a leftover mode is still mended.
    if (output_.width < 2 || output_.height < 2) {
        VLOG_WARN("capture", "the output size %dx%d cannot be encoded", output_.width, output_.height);
        return 1;
    }
    if (!BindEncoder()) {
        VLOG_WARN("capture", "mediapack or its x264 exports are missing; nothing is captured");
        return 1;
    }
    // This value is fixed for the session; a later limit can only lower the rate from it.
    requestedBitrate_ = EncoderBitrate(output_.width, output_.height);
    // Set after mediapack_ is bound and before the threads start; LimitBitrate uses mediapack_
    // only once this is set.
    started_ = true;
    captureThread_ = platform::StartThread("screen capture", [this] { CaptureThread(); });
    cursorThread_ = platform::StartThread("cursor watch", [this] { CursorThread(); });
    return 1;
}

void ScreenCaptureSession::ChangeDisplayMode() {
    const std::string recordPath =
        settings_.displayModeRecordPath.empty() ? DefaultDisplayModeRecordPath() : settings_.displayModeRecordPath;
    // With no change asked and no record on disk, nothing is opened and RandR is not contacted.
    if (options_.ChangeDisplayMode == 0 && access(recordPath.c_str(), F_OK) != 0) return;
    modeChange_ = std::make_unique<DisplayModeChange>(OpenRandrDisplayModes(settings_.displayName), recordPath);
    // No change was asked but a record exists, so only the earlier session's mode is put back.
    // display_ and monitor_ keep the monitor's size.
    if (options_.ChangeDisplayMode == 0) {
        modeChange_->RestoreLeftover();
        return;
    }
    // Apply returns the size in force afterwards. The monitor rectangle is resized around its
    // top-left corner to match; that rectangle is what CaptureRect reports and what the cursor
    // thread measures against.
    const auto [width, height] = modeChange_->Apply(monitor_, output_.width, output_.height);
    std::lock_guard lock(stateLock_);
    display_ = {width, height};
    monitor_.right = monitor_.left + width;
    monitor_.bottom = monitor_.top + height;
}

bool ScreenCaptureSession::WaitWhileRunning() {
    std::unique_lock lock(stateLock_);
    // Returns at once while running; while paused it blocks until Resume or Stop notifies. Stop
    // sets stop_ under the lock, so the wakeup cannot be missed between the check and the sleep.
    runningChanged_.wait(lock, [this] { return running_ || stop_.load(); });
    return !stop_.load();
}

int ScreenCaptureSession::OnEncodedFrame(const uint8_t* data, uint32_t length) {
    // Empty units are not passed on here. StartEncoder writes the empty unit that tells the
    // service no video will come.
    if (length > 0) WriteUnit(data, length);
    return 0;
}

screen::WriteResult ScreenCaptureSession::WriteUnit(const uint8_t* data, uint32_t length) {
    if (!encoding_) return screen::WriteResult::Failed;
    const auto result = encoding_->Write(std::span<const uint8_t>(data, length), stop_);
    if (result == screen::WriteResult::TooLarge) VLOG_WARN("capture", "a unit of %u bytes was not written", length);
    // ReaderGone is returned to the caller, and CaptureThread ends its loop on it.
    if (result == screen::WriteResult::ReaderGone) VLOG_WARN("capture", "the service stopped reading the stream");
    return result;
}

uint32_t ScreenCaptureSession::LimitBitrate(uint32_t limit) {
    // Before StartCapture has bound the encoder, 0 is returned and the limit is not stored.
    if (!started_) return 0;
    bitrateLimit_ = limit;
    // Without the export the encoder keeps the bitrate it started with.
    if (!mediapack_->api.x264SetBitrate) return static_cast<uint32_t>(requestedBitrate_);
    // Reports the rate the capture thread applies before its next encode. A requested rate of
    // 5000000 with a limit of 3000000 gives 3000000.
    return static_cast<uint32_t>(WantedBitrate());
}

int32_t ScreenCaptureSession::WantedBitrate() const {
    const uint32_t limit = bitrateLimit_;
    // A limit of 0, or one at or above the requested rate, leaves the requested rate, so the limit
    // can only lower it.
    if (limit == 0 || limit >= static_cast<uint32_t>(requestedBitrate_)) return requestedBitrate_;
    return static_cast<int32_t>(limit);
}

bool ScreenCaptureSession::StartEncoder(FrameSize source, int32_t bitrate) {
    const MediapackApi& api = mediapack_->api;
    // The bitrate is spent over the frames of one second at the capture's rate.
    if (api.x264SetFrameRate) api.x264SetFrameRate(options_.FrameRate > 0 ? options_.FrameRate : 30);
    // x264 scales from the grabbed size to output_; output_ stays fixed even when the source size
    // changes.
    if (api.x264Init(MEDIAPACK_PIXEL_BGRA, source.width, source.height, output_.width, output_.height, bitrate) == 0)
        return true;
    // An empty unit tells the service that no video will come, and it tells the peer.
    VLOG_ERROR("capture", "x264 refused to encode %dx%d as %dx%d; the stream gets no video", source.width,
               source.height, output_.width, output_.height);
    WriteUnit(nullptr, 0);
    return false;
}

void ScreenCaptureSession::Encode(const platform::x11::ScreenGrabber& grabber, bool refining, uint8_t* out,
                                  uint32_t* length) {
    const MediapackApi& api = mediapack_->api;
    // Without the changed-rows export, every frame is converted in full.
    if (!api.x264EncodeChanged) {
        api.x264Encode(grabber.pixels(), grabber.stride(), out, length, 0);
        return;
    }
    // Only the rows the grab copied are converted again; a refinement converts nothing.
    const std::span<const int32_t> rows = refining ? std::span<const int32_t>() : grabber.copiedRows();
    // copiedRows holds pairs, so the count passed is half its size. An empty span passes a null
    // pointer and a count of 0.
    api.x264EncodeChanged(grabber.pixels(), grabber.stride(), rows.data(), static_cast<int>(rows.size() / 2), out,
                          length);
}

void ScreenCaptureSession::CaptureThread() {
    // If a hardware encoder initializes, the thread ends here, and no grabber or x264 is started.
    if (TryHardwareEncoder()) return;
    std::string error;
    auto grabber = platform::x11::ScreenGrabber::Open(settings_.displayName, options_.MonitorIndex, error);
    if (!grabber) {
        VLOG_ERROR("capture", "cannot capture the screen: %s", error.c_str());
        return;
    }
    FrameSize source{grabber->width(), grabber->height()};
    int32_t bitrate = WantedBitrate();
    if (!StartEncoder(source, bitrate)) return;
    // Sized once for output_, which does not change while the thread runs.
    std::vector<uint8_t> unit(mediapack_x264_unit_capacity(output_.width, output_.height));
    // At 30 frames per second the interval is 33333 µs. A zero or negative rate falls back to 30.
    const auto frameInterval = std::chrono::microseconds(1000000 / (options_.FrameRate > 0 ? options_.FrameRate : 30));
    auto nextFrame = Clock::now();
    // The first frame after opening the monitor goes out whether or not anything changed.
    bool firstFrame = true;
    // Encodes of the unchanged picture still due after the last change.
    int refinesLeft = 0;

    // WaitWhileRunning blocks while paused and returns false once stop is set.
    while (!stop_ && WaitWhileRunning()) {
        // While refining, a change is still taken at once; otherwise the next refinement is due
        // one frame after the last encode.
        const int waitMs =
            refinesLeft == 0
                ? kFrameWaitMs
                : static_cast<int>(std::max<int64_t>(
                      0, std::chrono::duration_cast<std::chrono::milliseconds>(nextFrame - Clock::now()).count()));
        // The first pass after opening or reopening skips the wait and counts as damage, so the
        // frame is grabbed and sent at once.
        const platform::x11::ScreenChange change =
            firstFrame ? platform::x11::ScreenChange::Damaged : grabber->WaitForChange(waitMs);
        firstFrame = false;
        if (stop_) break;
        bool refining = false;
        // A timeout with no refinements left only loops. With refinements left, the last grabbed
        // picture is encoded again.
        if (change == platform::x11::ScreenChange::Timeout) {
            if (refinesLeft == 0) continue;
            // Nothing new: the picture of the last grab is encoded again.
            --refinesLeft;
            refining = true;
        } else if (change == platform::x11::ScreenChange::Damaged && grabber->Grab()) {
            // Each new change restarts the count, so the refinements follow the latest change.
            refinesLeft = kRefineFrames;
        } else {
            // The layout changed or the copy failed: open the monitor again, and follow a new size.
            grabber = platform::x11::ScreenGrabber::Open(settings_.displayName, options_.MonitorIndex, error);
            if (!grabber) {
                VLOG_ERROR("capture", "cannot capture the screen any more: %s", error.c_str());
                break;
            }
            firstFrame = true;
            const FrameSize now{grabber->width(), grabber->height()};
            // Only a new size restarts x264, and the current bitrate is kept. display_ follows the
            // grabbed size, so cursor positions are measured against it.
            if (now != source) {
                source = now;
                mediapack_->api.x264Release();
                if (!StartEncoder(source, bitrate)) return;
                std::lock_guard lock(stateLock_);
                display_ = source;
            }
            continue;
        }
        // A new limit of the service is taken without restarting the encoder.
        if (const int32_t wanted = WantedBitrate(); wanted != bitrate && mediapack_->api.x264SetBitrate) {
            mediapack_->api.x264SetBitrate(wanted);
            bitrate = wanted;
        }
        uint32_t length = 0;
        Encode(*grabber, refining, unit.data(), &length);
        // Only ReaderGone ends the stream; on TooLarge or Failed the unit is lost and the loop
        // goes on.
        if (length > 0 && WriteUnit(unit.data(), length) == screen::WriteResult::ReaderGone) break;
        // Pace changes to the frame rate by sleeping, never by spinning; a refinement waits for
        // its slot in WaitForChange instead, so that a change cuts it short.
        nextFrame = std::max(nextFrame + frameInterval, Clock::now());
        if (!refining) std::this_thread::sleep_until(nextFrame);
    }
    // Reached on stop, when the reader is gone, or when reopening fails.
    mediapack_->api.x264Release();
}

bool ScreenCaptureSession::PublishCursorRecord(const std::vector<uint8_t>& record) {
    // A TooLarge result is logged but still counts as success, so the cursor thread keeps going.
    const auto result = cursor_->Write(record, stop_);
    if (result == screen::WriteResult::TooLarge)
        VLOG_WARN("capture", "a cursor record of %zu bytes was not written", record.size());
    if (result == screen::WriteResult::ReaderGone) VLOG_WARN("capture", "the service stopped reading the pointer");
    return result != screen::WriteResult::ReaderGone;
}

void ScreenCaptureSession::CursorThread() {
    std::string error;
    auto watch = platform::x11::CursorWatch::Open(settings_.displayName, error);
    if (!watch) {
        VLOG_ERROR("capture", "the pointer is not published: %s", error.c_str());
        return;
    }
    // Positions are taken relative to the monitor's top-left and divided by the display size. Both
    // are read under the lock because ChangeDisplayMode and CaptureThread update them, and a zero
    // size divides by 1. For example, x 2880 on a monitor at left 1920 that is 1920 wide gives
    // 0.5.
    const auto relative = [this](const platform::x11::PointerPosition& p) {
        std::lock_guard lock(stateLock_);
        return std::pair<float, float>(
            static_cast<float>(p.x - monitor_.left) / static_cast<float>(display_.width > 0 ? display_.width : 1),
            static_cast<float>(p.y - monitor_.top) / static_cast<float>(display_.height > 0 ? display_.height : 1));
    };
    const bool moveUpdates = options_.CursorMoveUpdates != 0;
    const auto initialShapeAt = Clock::now() + std::chrono::milliseconds(kInitialShapeDelayMs);
    bool initialShapeSent = false;
    std::optional<platform::x11::PointerPosition> lastPosition;
    // Holds whether the last shape record showed the pointer; later position records carry it as
    // their flag.
    bool lastShowing = false;

    while (!stop_) {
        // -1 waits without a limit when neither the first shape record nor move updates are due.
        int timeout = -1;
        if (!initialShapeSent) {
            timeout = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(initialShapeAt - Clock::now()).count());
            if (timeout < 0) timeout = 0;
        }
        // With move updates on, the wait is capped so the position is read at least every 16 ms.
        if (moveUpdates && (timeout < 0 || timeout > kPointerPollMs)) timeout = kPointerPollMs;
        const platform::x11::CursorWake wake = watch->Wait(timeout, stopEvent_.fd());
        // WakeFd means Stop set stopEvent_. A failed wait also ends the thread.
        if (stop_ || wake == platform::x11::CursorWake::WakeFd || wake == platform::x11::CursorWake::Failed) break;
        const bool shapeDue =
            wake == platform::x11::CursorWake::ShapeChanged || (!initialShapeSent && Clock::now() >= initialShapeAt);
        // Read on every wake, including shape changes, so the shape record carries the current
        // position.
        const auto position = watch->Position();
        if (shapeDue) {
            initialShapeSent = true;
            const auto image = watch->CurrentImage();
            const auto [x, y] = relative(position.value_or(platform::x11::PointerPosition{}));
            if (auto record = ShapeRecord(image ? &*image : nullptr, x, y, options_)) {
                // A nonzero byte 3 of the shape record is taken to mean the pointer shows. It is
                // kept so that later position records report the same state.
                lastShowing = (*record)[3] != 0;
                if (!PublishCursorRecord(*record)) break;
            } else {
                VLOG_INFO("capture", "a pointer shape too large for the cursor section was skipped");
            }
            // Updating lastPosition here keeps the next poll from sending a position record for
            // the point the shape record already carried.
            lastPosition = position;
            continue;
        }
        // A position record goes out only after a move, and only when the peer asked for move
        // updates.
        if (moveUpdates && position && position != lastPosition) {
            lastPosition = position;
            const auto [x, y] = relative(*position);
            if (!PublishCursorRecord(PositionRecord(lastShowing ? screen::kCursorShowing : 0, x, y))) break;
        }
    }
}

// Only clears the flag. The capture thread notices at its next WaitWhileRunning, and the cursor
// thread keeps publishing.
void ScreenCaptureSession::Pause() {
    std::lock_guard lock(stateLock_);
    running_ = false;
}

void ScreenCaptureSession::Resume() {
    {
        std::lock_guard lock(stateLock_);
        running_ = true;
    }
    // Notifies after the lock is released, which wakes the capture thread from WaitWhileRunning.
    runningChanged_.notify_all();
}

void ScreenCaptureSession::Stop() {
    {
        std::lock_guard lock(stateLock_);
        // stop_ is set under the lock so that WaitWhileRunning cannot check its predicate, miss
        // the change and then sleep.
        stop_ = true;
    }
    runningChanged_.notify_all();
    // Wakes the cursor thread out of its Wait on the event's descriptor.
    stopEvent_.Set();
    if (captureThread_.joinable()) captureThread_.join();
    if (cursorThread_.joinable()) cursorThread_.join();
    // The output gets its mode back only once no thread grabs it any more.
    if (modeChange_) modeChange_->Restore();
}

CaptureSessionFactory MakeScreenSessionFactory(ScreenSessionSettings settings) {
    // settings is copied into the factory. Each call parses the options and returns null when they
    // do not parse. Otherwise it returns the session even when it stayed idle or StartCapture
    // started no thread.
    return [settings](const CaptureOptionsBytes& bytes,
                      const VirtualScreenLayout& layout) -> std::unique_ptr<CaptureSession> {
        const auto options = screen::ParseCaptureOptions(bytes);
        if (!options) return nullptr;
        auto session = std::make_unique<ScreenCaptureSession>(*options, layout.selected, settings);
        session->StartCapture();
        return session;
    };
}

}  // namespace vantric::capture
