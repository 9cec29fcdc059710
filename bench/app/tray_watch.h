// Watches an X display for tray icons: windows that a tray host (an XEmbed system tray such
// as trayer) has taken into its own window.
#pragma once

#include <string>

struct _XDisplay;

namespace vantric::bench {

class TrayWatch {
public:
    // Opens `display`; ok() is false when it cannot.
    explicit TrayWatch(const std::string& display);
    ~TrayWatch();
    TrayWatch(const TrayWatch&) = delete;
    TrayWatch& operator=(const TrayWatch&) = delete;

    bool ok() const { return display_ != nullptr; }
    // Whether a tray host owns the system tray selection of screen 0.
    bool TrayHostRunning();
    // The number of viewable icon windows docked in the tray host now.
    int DockedIcons();

private:
    _XDisplay* display_ = nullptr;
};

}  // namespace vantric::bench
