// The helper's display parts wait for a display that does not answer yet.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "capture/display_open.h"
#include "platform/x11/x11_connection.h"
#include "tests/support/thread_state.h"

extern char** environ;

namespace vantric::capture {
namespace {

using namespace std::chrono_literals;

// A display number no server holds now.
std::string FreeDisplayNumber() {
    for (int n = 300 + getpid() % 200;; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock"))
            return number;
    }
}

TEST(DisplayRetry, APartWaitsForADisplayThatAnswersLate) {
    const std::string number = FreeDisplayNumber();
    pid_t server = -1;
    // The server starts once the part has failed and pauses before it tries again.
    const pid_t part = static_cast<pid_t>(syscall(SYS_gettid));
    std::thread late([&] {
        EXPECT_TRUE(vantric::test::WaitUntilInSyscall(vantric::test::ProcFolderOfThread(part), SYS_clock_nanosleep));
        const std::string name = ":" + number;
        const char* argv[] = {"Xvfb", name.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24", nullptr};
        posix_spawnp(&server, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ);
    });
    std::string error;
    bool reported = false;
    auto open = [](std::string_view name, std::string& e) { return platform::x11::X11Connection::Open(name, e); };
    auto connection = OpenWithDisplayRetry(open, ":" + number, error, reported, DisplayRetry{100ms, 500ms, 30s});
    late.join();
    EXPECT_TRUE(connection) << error;
    EXPECT_TRUE(reported);
    connection.reset();
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
}

TEST(DisplayRetry, OtherFailuresAndTheEndOfTheWaitAreFinal) {
    struct Case {
        const char* what;
        std::string failure;
        int fewestTries;
        int mostTries;
    } cases[] = {
        {"a missing extension", "the X server offers no XTEST extension", 1, 1},
        // Pauses of 100, 200 and 400 ms fit into 800 ms; the next one would not (fewer
        // tries when the machine is slow).
        {"a display that never answers", "cannot open X display \":999\"", 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int tries = 0;
        auto open = [&](std::string_view, std::string& e) {
            ++tries;
            e = c.failure;
            return std::unique_ptr<int>();
        };
        std::string error;
        bool reported = false;
        EXPECT_FALSE(OpenWithDisplayRetry(open, ":999", error, reported, DisplayRetry{100ms, 1000ms, 800ms}));
        EXPECT_GE(tries, c.fewestTries);
        EXPECT_LE(tries, c.mostTries);
        EXPECT_EQ(error, c.failure);
    }
}

}  // namespace
}  // namespace vantric::capture
