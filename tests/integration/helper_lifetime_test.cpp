// The capture helper ends with the service that started it, whether the service stops
// or is killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/integration/running_service.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

// Gone, or a zombie its parent has not reaped yet.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return text.empty() || close == std::string::npos || text.size() < close + 3 || text[close + 2] == 'Z';
}

TEST(HelperLifetime, TheHelperEndsWithTheService) {
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        RunningService service;
        ASSERT_TRUE(service.WaitUntilReady(20s));
        const std::vector<pid_t> helpers = service.Helpers();
        ASSERT_EQ(helpers.size(), 1u);
        service.Signal(signal);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!Ended(helpers[0]) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(Ended(helpers[0])) << "the helper outlived its service";
    }
}

}  // namespace
}  // namespace vantric::test
