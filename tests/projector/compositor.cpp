#include "tests/projector/compositor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/x11/compositor.h"
#include "tests/support/x11/picture_window.h"
#include "tests/support/x11/x_windows.h"

namespace vantric::test {

WithCompositor::WithCompositor(const std::string& display)
    : process_(std::make_unique<ProgramProcess>("/usr/bin/xcompmgr", std::vector<std::string>{},
                                                std::map<std::string, std::string>{{"DISPLAY", display}})) {
    bool running = false;
    for (int attempt = 0; attempt < 200 && !running && process_->Running(); ++attempt) {
        running = platform::x11::CompositingManagerRunning(display);
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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
