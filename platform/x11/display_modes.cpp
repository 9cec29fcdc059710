/*
 * Reads and changes RandR modes over a connection held by DisplayModes, locking it for each call.
 * OutputShowing finds the active CRTC whose rectangle exactly matches the given edges, and reports
 * its first output's name, its current mode and the modes that output offers. SetMode finds the
 * output by name and reprograms only its CRTC with the new mode. The deleters tie each RandR reply
 * to its free call, so every early return releases it.
 */
#include "platform/x11/display_modes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <mutex>

#include "base/log.h"
#include "platform/x11/x11_connection.h"

namespace vantric::platform::x11 {
namespace {

struct ResourcesDeleter {
    void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};
struct CrtcDeleter {
    void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};
struct OutputDeleter {
    void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
};
using Resources = std::unique_ptr<XRRScreenResources, ResourcesDeleter>;
using Crtc = std::unique_ptr<XRRCrtcInfo, CrtcDeleter>;
using Output = std::unique_ptr<XRROutputInfo, OutputDeleter>;

// Linear search of the mode table; nullopt when the id is not listed there.
std::optional<DisplayMode> ModeById(const XRRScreenResources& resources, RRMode id) {
    for (int i = 0; i < resources.nmode; ++i) {
        const XRRModeInfo& mode = resources.modes[i];
        if (mode.id == id)
            return DisplayMode{mode.id, static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height)};
    }
    return std::nullopt;
}

}  // namespace

DisplayModes::DisplayModes(std::unique_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

DisplayModes::~DisplayModes() = default;

std::optional<OutputModes> DisplayModes::OutputShowing(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    std::lock_guard lock(connection_->lock());
    Display* display = connection_->display();
    // Reads the server's current configuration without asking it to probe the outputs again.
    Resources resources(XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)));
    if (!resources) return std::nullopt;
    for (int c = 0; c < resources->ncrtc; ++c) {
        Crtc crtc(XRRGetCrtcInfo(display, resources.get(), resources->crtcs[c]));
        // Skips CRTCs that are off (mode 0) or drive no output.
        if (!crtc || crtc->mode == 0 || crtc->noutput < 1) continue;
        // Requires an exact match: a CRTC at (1920,0) showing 1280x1024 matches only left 1920,
        // top 0, right 3200, bottom 1024.
        if (crtc->x != left || crtc->y != top || crtc->x + static_cast<int32_t>(crtc->width) != right ||
            crtc->y + static_cast<int32_t>(crtc->height) != bottom) {
            continue;
        }
        // When a CRTC drives several outputs, only the first is reported.
        Output output(XRRGetOutputInfo(display, resources.get(), crtc->outputs[0]));
        const auto current = ModeById(*resources, crtc->mode);
        // A matching CRTC whose output or current mode cannot be read ends the search with
        // nullopt; later CRTCs are not tried.
        if (!output || !current) return std::nullopt;
        OutputModes result{std::string(output->name, static_cast<size_t>(output->nameLen)), *current, {}};
        for (int m = 0; m < output->nmode; ++m) {
            // Offered modes that are missing from the table are left out of the list.
            if (auto mode = ModeById(*resources, output->modes[m])) result.modes.push_back(*mode);
        }
        return result;
    }
    return std::nullopt;
}

bool DisplayModes::SetMode(const std::string& outputName, uint64_t modeId) {
    std::lock_guard lock(connection_->lock());
    Display* display = connection_->display();
    Resources resources(XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)));
    if (!resources) return false;
    for (int o = 0; o < resources->noutput; ++o) {
        Output output(XRRGetOutputInfo(display, resources.get(), resources->outputs[o]));
        // Outputs without a CRTC are off and skipped; the first output with the given name is
        // used.
        if (!output || output->crtc == 0 ||
            std::string(output->name, static_cast<size_t>(output->nameLen)) != outputName) {
            continue;
        }
        Crtc crtc(XRRGetCrtcInfo(display, resources.get(), output->crtc));
        if (!crtc) return false;
        // Finish returns the X error code raised in between, or 0 when there was none, so a bad
        // mode is reported here.
        X11ErrorTrap trap(display);
        // Keeps the CRTC's position, rotation and outputs, changing only the mode.
        const Status status =
            XRRSetCrtcConfig(display, resources.get(), output->crtc, CurrentTime, crtc->x, crtc->y,
                             static_cast<RRMode>(modeId), crtc->rotation, crtc->outputs, crtc->noutput);
        const int error = trap.Finish();
        if (error != 0)
            VLOG_WARN("x11", "setting a mode on output %s failed with X error %d", outputName.c_str(), error);
        // Success needs both no X error and a success status from the server.
        return error == 0 && status == RRSetConfigSuccess;
    }
    return false;
}

std::unique_ptr<DisplayModes> DisplayModes::Open(const std::string& displayName) {
    std::string error;
    auto connection = X11Connection::Open(displayName, error);
    if (!connection) {
        VLOG_WARN("x11", "display modes cannot be changed: %s", error.c_str());
        return nullptr;
    }
    int eventBase = 0;
    int errorBase = 0;
    // RandR is checked once here, so the methods can assume the extension exists.
    if (!XRRQueryExtension(connection->display(), &eventBase, &errorBase)) {
        VLOG_WARN("x11", "display modes cannot be changed: the X server has no RandR");
        return nullptr;
    }
    return std::make_unique<DisplayModes>(std::move(connection));
}

}  // namespace vantric::platform::x11
