/*
 * Starts xcompmgr as a child process on the given display and waits up to ten seconds for it to
 * own the compositing selection, and covers a display with one window filled with a single colour
 * to stand as the desktop. Window lookups by title go through that window's own display.
 */
#include "tests/projector/compositor.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/x11/compositor.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/picture_window.h"
#include "tests/support/x11/x_windows.h"

namespace vantric::test {

WithCompositor::WithCompositor(const std::string& display)
    : process_(std::make_unique<ProgramProcess>("/usr/bin/xcompmgr", std::vector<std::string>{},
                                                std::map<std::string, std::string>{{"DISPLAY", display}})) {
    bool running = false;
    // The wait also ends once xcompmgr exits, so a failed start does not cost the full ten
    // seconds; `running` keeps the result of the last check for the expectation below.
    WaitUntil([&] { return (running = platform::x11::CompositingManagerRunning(display)) || !process_->Running(); },
              std::chrono::seconds(10));
    EXPECT_TRUE(running) << "xcompmgr did not start on " << display;
}

Desktop::Desktop(const std::string& display, int width, int height, uint32_t rgb)
    : window_(std::make_unique<PictureWindow>(0, 0, width, height, display)) {
    window_->Fill(0, 0, width, height, rgb);
}

Desktop::~Desktop() = default;

bool Desktop::ShowsWindowNamed(const std::string& title, std::chrono::milliseconds timeout) const {
    return WaitForWindowNamed(window_->display(), title, timeout) != 0;
}

}  // namespace vantric::test
