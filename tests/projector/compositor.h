// A compositing manager (xcompmgr) on a test's X server, so that windows with an alpha channel
// show what lies below, as on a desktop with compositing; and a desktop for them to show.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/program_process.h"

namespace vantric::test {

class PictureWindow;

class WithCompositor {
public:
    // Starts it and waits until it owns the display's compositing selection; the test
    // fails when it does not.
    explicit WithCompositor(const std::string& display);

private:
    std::unique_ptr<ProgramProcess> process_;
};

// The desktop below a whiteboard: one colour over the whole screen.
class Desktop {
public:
    Desktop(const std::string& display, int width, int height, uint32_t rgb);
    ~Desktop();
    // Whether a window of this title is shown within `timeout`.
    bool ShowsWindowNamed(const std::string& title, std::chrono::milliseconds timeout) const;

private:
    std::unique_ptr<PictureWindow> window_;
};

}  // namespace vantric::test
