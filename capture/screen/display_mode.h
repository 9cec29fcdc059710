// The display-mode change a peer may ask for with its stream: the captured output is switched
// to the mode closest to the encoded size, and switched back when the stream ends.
//
// The choice is pure code over a mode list; the X call path is behind DisplayModeBackend.
// A record of the mode to restore is kept in the runtime folder while a change is in force,
// so that a helper that died with a changed mode is mended by the next session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/touch/touch_injector.h"
#include "platform/x11/display_modes.h"

namespace vantric::capture {

using platform::x11::DisplayMode;
using platform::x11::OutputModes;

// The mode of `modes` closest to width x height: modes under 1024x768 take no part; among
// the modes whose aspect differs from width / height by less than 0.2, the closest not
// wider, else the closest wider; then the same among all modes. Closeness is the width
// difference; ties keep the earlier mode. nullopt when no mode takes part.
std::optional<DisplayMode> ChooseDisplayMode(int32_t width, int32_t height, std::span<const DisplayMode> modes);

class DisplayModeBackend {
public:
    virtual ~DisplayModeBackend() = default;
    // The output whose picture is the monitor rectangle; nullopt when none is.
    virtual std::optional<OutputModes> OutputOf(const ScreenRect& monitor) = 0;
    // Switches only that output to the mode; false when the server refused.
    virtual bool SetMode(const std::string& output, uint64_t modeId) = 0;
};

// The X server's RandR outputs on `displayName` (empty: $DISPLAY); null without RandR.
std::unique_ptr<DisplayModeBackend> OpenRandrDisplayModes(const std::string& displayName);

// Changes the captured output's mode for a stream and undoes it. Used by one thread.
class DisplayModeChange {
public:
    // recordPath: where the mode to restore is kept while a change is in force.
    DisplayModeChange(std::unique_ptr<DisplayModeBackend> backend, std::string recordPath);
    // Restores the mode when a change is still in force.
    ~DisplayModeChange();
    DisplayModeChange(const DisplayModeChange&) = delete;
    DisplayModeChange& operator=(const DisplayModeChange&) = delete;

    // First restores a mode left changed by an earlier session, then switches the monitor's
    // output to the mode chosen for width x height when its size differs from the current
    // one. The display size in force afterwards (the monitor's size when nothing changed).
    std::pair<int32_t, int32_t> Apply(const ScreenRect& monitor, int32_t width, int32_t height);
    // Puts the output's mode at start back; nothing when no change is in force.
    void Restore();
    // Restores the mode named by a record an earlier session left behind, if any.
    void RestoreLeftover();
    bool changed() const { return original_.has_value(); }

private:
    struct Original {
        std::string output;
        uint64_t modeId = 0;
    };
    bool WriteRecord(const Original& original);
    void RemoveRecord();

    std::unique_ptr<DisplayModeBackend> backend_;
    std::string recordPath_;
    std::optional<Original> original_;
};

// "<runtime>/display-mode-restore".
std::string DefaultDisplayModeRecordPath();

}  // namespace vantric::capture
