// The viewer window's overlay, drawn with Dear ImGui over the picture each frame: the
// connecting spinner, the toolbar (full screen, monitors, quit) and its arrow, the monitor
// window, and the popups: disconnected, connect failed, the host's refusal, password.
#pragma once

#include <cstdint>
#include <string>

struct ImFont;

namespace vantric::viewer {

class ViewerSession;
class ViewerApp;

// The overlay's texts from the language file.
struct OverlayTexts {
    std::string quit, exitFullScreen, fullScreen, monitors, monitorManagement, addMonitor, addMonitorFailed,
        removeMonitor, close, disconnected, disconnectDetail, connectFailed, checkConnection, passwordRequired,
        passwordRequiredDetail, password, passwordError, submit, refused, rejected, credentialRefused, easyAccessOff;

    // The line that names the host's refusing sign-in status; the generic refusal for a
    // status it does not know.
    const std::string& RefusalText(uint8_t status) const;

    static OverlayTexts From(ViewerApp& app);
};

// Lives as long as the window.
struct OverlayState {
    bool toolbarVisible = true;
    bool fullScreen = false;
    bool focusPassword = false;  // the password field takes the keyboard on the next frame
};

struct OverlayActions {
    bool quit = false;
    bool toggleFullScreen = false;
};

// Loads the text font (Chinese or Latin, 16 px, the library's own when the file is missing)
// and merges the icon font from <programFolder>/fonts at 22 px.
void LoadOverlayFonts(bool chinese, const std::string& programFolder);

// Draws one frame of the overlay into the current ImGui context.
OverlayActions DrawOverlay(ViewerSession& session, const OverlayTexts& texts, OverlayState& state, float scale);

// Spinner: four quarter arcs turning with the overlay's clock.
bool SpinnerItem(const char* label, float radius, float thickness, unsigned int colour, float speed);

}  // namespace vantric::viewer
