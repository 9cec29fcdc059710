// DisplayModeBackend over the X server's outputs.
#include "capture/screen/display_mode.h"

namespace vantric::capture {
namespace {

// Forwards both backend calls to a platform::x11::DisplayModes it owns. The monitor rectangle is
// passed as its four edges.
class RandrDisplayModes : public DisplayModeBackend {
public:
    explicit RandrDisplayModes(std::unique_ptr<platform::x11::DisplayModes> modes) : modes_(std::move(modes)) {}

    std::optional<OutputModes> OutputOf(const ScreenRect& monitor) override {
        return modes_->OutputShowing(monitor.left, monitor.top, monitor.right, monitor.bottom);
    }

    bool SetMode(const std::string& output, uint64_t modeId) override { return modes_->SetMode(output, modeId); }

private:
    std::unique_ptr<platform::x11::DisplayModes> modes_;
};

}  // namespace

// Returns null when the display modes cannot be opened. DisplayModeChange then gets a null
// backend, and its Apply and RestoreLeftover leave the modes alone.
std::unique_ptr<DisplayModeBackend> OpenRandrDisplayModes(const std::string& displayName) {
    auto modes = platform::x11::DisplayModes::Open(displayName);
    if (!modes) return nullptr;
    return std::make_unique<RandrDisplayModes>(std::move(modes));
}

}  // namespace vantric::capture
