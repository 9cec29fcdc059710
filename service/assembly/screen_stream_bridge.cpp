/*
 * Adapts the host's per-peer screen requests to the process-wide screen stream. Only one source
 * runs at a time, and only the peer that started it may stop it or switch monitors. Ownership is
 * tracked by remembering the last source made here and its peer, compared with the current source
 * under ScreenLock(). The context is refreshed with the helper's user before each start, outside
 * the lock.
 */
#include "service/assembly/screen_stream_bridge.h"

#include <mutex>

#include "service/core/screen/screen_stream.h"

namespace vantric::service {

screen::CaptureOptions CaptureOptionsFor(const StreamConfig& c) {
    screen::CaptureOptions o;
    o.MonitorIndex = c.monitorIndex;
    o.ConfigByte2 = c.configByte2;
    // Size limits are narrowed to 32-bit signed ints for the capture options.
    o.MaxLongSide = static_cast<int32_t>(c.maxLongSide);
    o.MaxShortSide = static_cast<int32_t>(c.maxShortSide);
    o.FrameRate = c.frameRate;
    o.ConfigByte12 = c.configByte12;
    o.ChangeDisplayMode = c.changeDisplayMode;
    o.ConfigByte13 = c.configByte13;
    o.ConfigByte17 = c.configByte17;
    o.CursorAsIconFile = c.cursorAsIconFile;
    o.EncoderParam = c.encoderParam;
    o.MinWidth = static_cast<int32_t>(c.minWidth);
    o.MaxWidth = static_cast<int32_t>(c.maxWidth);
    o.MinHeight = static_cast<int32_t>(c.minHeight);
    o.MaxHeight = static_cast<int32_t>(c.maxHeight);
    o.RequestedWidth = static_cast<int32_t>(c.requestedWidth);
    o.RequestedHeight = static_cast<int32_t>(c.requestedHeight);
    o.StandardCursorIds = c.standardCursorIds;
    o.CursorMoveUpdates = c.cursorMoveUpdates;
    o.EncoderCodec = 0;
    return o;
}

ScreenStreamBridge::ScreenStreamBridge(ScreenContext context, std::function<std::optional<uint32_t>()> helperUid)
    : context_(std::move(context)), helperUid_(std::move(helperUid)) {
    RefreshContext();
}

void ScreenStreamBridge::RefreshContext() {
    ScreenContext context = context_;
    context.helperUid = helperUid_ ? helperUid_() : std::nullopt;
    SetScreenContext(context);
}

ScreenSource* ScreenStreamBridge::OwnedBy(uint64_t peerId) const {
    ScreenSource* current = CurrentScreenSource();
    // A current source that differs from started_ was not made by this bridge, so it counts as
    // unowned even when owner_ matches.
    return current && current == started_ && owner_ == peerId ? current : nullptr;
}

void ScreenStreamBridge::StartSource(const screen::CaptureOptions& options, uint64_t peerId) {
    started_ = CreateScreenSource(options, peerId);
    owner_ = peerId;
    StartScreenStreaming(peerId);
}

void ScreenStreamBridge::Start(uint64_t peerId, const StreamConfig& config, bool, const StartAnswer& answer) {
    // The context is read when a stream is made; it takes the screen lock itself.
    RefreshContext();
    std::lock_guard lock(ScreenLock());
    if (ScreenSource* current = CurrentScreenSource()) {
        // A busy screen answers failure with the running stream's monitor and codec 0.
        answer({false, static_cast<uint8_t>(current->options().MonitorIndex), 0});
        return;
    }
    const screen::CaptureOptions options = CaptureOptionsFor(config);
    StartSource(options, peerId);
    answer({true, static_cast<uint8_t>(options.MonitorIndex), static_cast<uint8_t>(options.EncoderCodec)});
}

bool ScreenStreamBridge::Stop(uint64_t peerId) {
    std::lock_guard lock(ScreenLock());
    // With no stream running the request counts as stopped, even for a peer that never started
    // one.
    if (!CurrentScreenSource()) return true;
    // A running stream of another peer is left alone and reported as false.
    if (!OwnedBy(peerId)) return false;
    StopScreenSource(true, true);
    started_ = nullptr;
    return true;
}

bool ScreenStreamBridge::SwitchMonitor(uint64_t peerId, uint8_t monitorIndex) {
    std::lock_guard lock(ScreenLock());
    ScreenSource* current = OwnedBy(peerId);
    if (!current) return false;
    screen::CaptureOptions options = current->options();
    // The old source is stopped with a different first flag than Stop passes, then restarted with
    // the same options but the new monitor index; ownership stays with the same peer.
    StopScreenSource(false, true);
    options.MonitorIndex = monitorIndex;
    StartSource(options, peerId);
    return true;
}

}  // namespace vantric::service
