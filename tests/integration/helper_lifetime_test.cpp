// The capture helper ends with the service that started it, whether the service stops
// or is killed; a helper that stops answering is replaced.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "common/protocol/service_op.h"
#include "tests/support/child_process.h"
#include "tests/support/running_service.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

TEST(HelperLifetime, TheHelperEndsWithTheService) {
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        RunningService service;
        ASSERT_TRUE(service.WaitUntilReady(20s));
        const std::vector<pid_t> helpers = service.Helpers();
        ASSERT_EQ(helpers.size(), 1u);
        service.Signal(signal);
        EXPECT_TRUE(WaitProcessEnded(helpers[0], 20s)) << "the helper outlived its service";
    }
}

TEST(HelperLifetime, AHelperThatStopsAnsweringIsReplaced) {
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    RunningService service;
    ASSERT_TRUE(service.WaitUntilReady(20s));
    const std::vector<pid_t> helpers = service.Helpers();
    ASSERT_EQ(helpers.size(), 1u);
    const pid_t hung = helpers[0];
    kill(hung, SIGSTOP);
    // The service asks the helper for its monitors and waits for the answer.
    service.Request(static_cast<uint16_t>(ServiceOp::DisplaysChanged), {}, 300);
    const bool replaced = WaitUntil(
        [&] {
            const std::vector<pid_t> now = service.Helpers();
            return ProcessEnded(hung) && now.size() == 1 && now[0] != hung;
        },
        60s);
    EXPECT_TRUE(replaced) << "the hung helper was not replaced";
    if (!ProcessEnded(hung)) kill(hung, SIGKILL);
}

}  // namespace
}  // namespace vantric::test
