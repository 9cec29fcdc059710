/*
 * Picks a display mode for a wanted size and switches the captured output to it through a
 * DisplayModeBackend, keeping a restore record on disk while the change is in force.
 * ChooseDisplayMode feeds each large enough mode to two Closest trackers, one for every mode and
 * one for modes of near aspect, and prefers their results in a fixed order.
 * DisplayModeChange::Apply first mends a record left by an earlier session, then writes its own
 * record before calling SetMode, and keeps the original mode in original_. Restore, also run by
 * the destructor, sets that mode back and removes the record only when the server took it.
 */
#include "capture/screen/display_mode.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "base/log.h"
#include "base/runtime_config.h"

namespace vantric::capture {
namespace {

// A mode smaller than this in either dimension never takes part in the choice.
constexpr int32_t kMinModeWidth = 1024;
constexpr int32_t kMinModeHeight = 768;
// This is the largest aspect difference, exclusive, for a mode to count as the same aspect. For a
// 1920x1080 target (1.778), 1280x1024 (1.25) is out and 1366x768 (1.779) is in.
constexpr float kAspectTolerance = 0.2f;

// The closest mode not wider than the target and the closest wider one.
struct Closest {
    // Each side keeps the first mode at the smallest distance. A distance field means something
    // only when its optional is set.
    std::optional<DisplayMode> notWider;
    int64_t notWiderDistance = 0;
    std::optional<DisplayMode> wider;
    int64_t widerDistance = 0;

    // The split is by width only, so a mode whose width equals the target counts as not wider. The
    // strict < keeps the earlier mode on a tie: for target 1600, offering 1440 and then 1760 (both
    // at distance 160) leaves 1440 in notWider and 1760 in wider.
    void Offer(const DisplayMode& mode, int32_t width) {
        const int64_t distance = std::llabs(static_cast<int64_t>(width) - mode.width);
        if (mode.width <= width) {
            if (!notWider || distance < notWiderDistance) notWider = mode, notWiderDistance = distance;
        } else if (!wider || distance < widerDistance) {
            wider = mode, widerDistance = distance;
        }
    }
};

}  // namespace

std::optional<DisplayMode> ChooseDisplayMode(int32_t width, int32_t height, std::span<const DisplayMode> modes) {
    // Guards the division below against zero, and keeps a negative size from choosing anything.
    if (width <= 0 || height <= 0) return std::nullopt;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    Closest any;
    Closest sameAspect;
    for (const DisplayMode& mode : modes) {
        if (mode.width < kMinModeWidth || mode.height < kMinModeHeight) continue;
        any.Offer(mode, width);
        const float modeAspect = static_cast<float>(mode.width) / static_cast<float>(mode.height);
        if (std::fabs(modeAspect - aspect) < kAspectTolerance) sameAspect.Offer(mode, width);
    }
    // A same-aspect mode beats any other mode, even one closer in width. For target 1920x1080 with
    // modes 1920x1440 and 1600x900, 1600x900 is chosen.
    if (sameAspect.notWider) return sameAspect.notWider;
    if (sameAspect.wider) return sameAspect.wider;
    if (any.notWider) return any.notWider;
    return any.wider;
}

DisplayModeChange::DisplayModeChange(std::unique_ptr<DisplayModeBackend> backend, std::string recordPath)
    : backend_(std::move(backend)), recordPath_(std::move(recordPath)) {}

DisplayModeChange::~DisplayModeChange() { Restore(); }

std::pair<int32_t, int32_t> DisplayModeChange::Apply(const ScreenRect& monitor, int32_t width, int32_t height) {
    // The monitor's own size, returned on the early paths where no output is looked at.
    const std::pair<int32_t, int32_t> unchanged{monitor.right - monitor.left, monitor.bottom - monitor.top};
    // Without a backend nothing is done, not even the leftover restore. A second Apply while a
    // change is in force returns the monitor size and changes nothing.
    if (!backend_ || original_) return unchanged;
    // Runs before OutputOf, so the current mode read next is the restored one and not the one an
    // earlier session left.
    RestoreLeftover();
    const auto output = backend_->OutputOf(monitor);
    if (!output) {
        VLOG_WARN("capture", "no output shows the capture monitor; the display mode stays");
        return unchanged;
    }
    const auto chosen = ChooseDisplayMode(width, height, output->modes);
    // There is no switch when no mode takes part or the chosen mode already has the current size.
    // The output's current size is returned in that case.
    if (!chosen || (chosen->width == output->current.width && chosen->height == output->current.height)) {
        return {output->current.width, output->current.height};
    }
    // The current mode id, taken before the switch, is what Restore and a later RestoreLeftover
    // put back.
    const Original original{output->output, output->current.id};
    // The record goes first: a helper that dies after the switch still leaves it behind.
    if (!WriteRecord(original)) {
        VLOG_WARN("capture", "the display mode is not changed: its restore record cannot be written");
        return {output->current.width, output->current.height};
    }
    if (!backend_->SetMode(output->output, chosen->id)) {
        VLOG_WARN("capture", "output %s refused the mode %dx%d", output->output.c_str(), chosen->width, chosen->height);
        // The mode did not change, so the record is dropped and the next session finds nothing to
        // mend.
        RemoveRecord();
        return {output->current.width, output->current.height};
    }
    VLOG_INFO("capture", "output %s switched from %dx%d to %dx%d for the stream", output->output.c_str(),
              output->current.width, output->current.height, chosen->width, chosen->height);
    // Set only after a successful switch, so changed() and Restore act only on a real change.
    original_ = original;
    return {chosen->width, chosen->height};
}

void DisplayModeChange::Restore() {
    if (!original_) return;
    if (backend_->SetMode(original_->output, original_->modeId)) {
        RemoveRecord();
    } else {
        // The record stays, so the next session tries again.
        VLOG_ERROR("capture", "output %s did not take its mode back", original_->output.c_str());
    }
    // Cleared even when SetMode failed, so Restore acts at most once per change. The record on
    // disk is then the only way back.
    original_.reset();
}

void DisplayModeChange::RestoreLeftover() {
    // A missing or unreadable file fails the extraction below and leaves everything as it is.
    std::ifstream record(recordPath_);
    Original leftover;
    // The record holds an output name and a mode id separated by whitespace, as WriteRecord writes
    // them. A file that does not parse is left in place.
    if (!(record >> leftover.output >> leftover.modeId)) return;
    record.close();
    if (!backend_) {
        // Without a connection to the X server the record stays for a later session.
        VLOG_WARN("capture", "output %s keeps a changed mode: the display cannot be reached", leftover.output.c_str());
        return;
    }
    VLOG_INFO("capture", "restoring the mode of output %s left changed by an earlier session", leftover.output.c_str());
    if (backend_->SetMode(leftover.output, leftover.modeId)) {
        RemoveRecord();
    } else {
        VLOG_WARN("capture", "the earlier mode of output %s cannot be restored", leftover.output.c_str());
    }
}

bool DisplayModeChange::WriteRecord(const Original& original) {
    // trunc replaces any earlier record, so only the latest change is kept.
    std::ofstream record(recordPath_, std::ios::trunc);
    record << original.output << ' ' << original.modeId << '\n';
    record.flush();
    // Returns false when the file could not be opened or the write or flush failed. Apply then
    // does not switch.
    return static_cast<bool>(record);
}

void DisplayModeChange::RemoveRecord() {
    // A record that is already gone (ENOENT) counts as removed. Other errors are logged and leave
    // the file in place.
    if (unlink(recordPath_.c_str()) != 0 && errno != ENOENT) {
        VLOG_WARN("capture", "cannot remove %s (errno %d)", recordPath_.c_str(), errno);
    }
}

// Sessions that use the default path share this one record, so a session mends what an earlier one
// left behind.
std::string DefaultDisplayModeRecordPath() { return RuntimeConfig::Get().userRuntimeDir + "/display-mode-restore"; }

}  // namespace vantric::capture
