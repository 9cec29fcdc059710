// The modes of the X server's outputs (XRandR): which output shows a rectangle of the
// screen, the modes it offers, and switching only that output's CRTC to another mode.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantric::platform::x11 {

class X11Connection;

struct DisplayMode {
    uint64_t id = 0;  // the server's name for the mode
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const DisplayMode&) const = default;
};

// The output that shows a monitor, its current mode and the modes it offers.
struct OutputModes {
    std::string output;
    DisplayMode current;
    std::vector<DisplayMode> modes;
};

class DisplayModes {
public:
    // The server on `displayName` (empty: $DISPLAY); null (logged) without a display or RandR.
    static std::unique_ptr<DisplayModes> Open(const std::string& displayName);
    explicit DisplayModes(std::unique_ptr<X11Connection> connection);
    ~DisplayModes();

    // The output whose CRTC shows exactly [left, right) x [top, bottom); nullopt when none does.
    std::optional<OutputModes> OutputShowing(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Switches that output's CRTC to the mode at the same position, rotation and outputs; the
    // screen size and every other CRTC stay as they are. False when the server refused.
    bool SetMode(const std::string& output, uint64_t modeId);

private:
    std::unique_ptr<X11Connection> connection_;
};

}  // namespace vantric::platform::x11
