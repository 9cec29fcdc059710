// A guarded test process that crashes, or exits from deep inside a library, ends the programs
// it started with it, so that none of them keeps the test's output open.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/test_process_guard.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace vantric::test {
namespace {

// Guards itself, starts a program that would run for minutes (itself started through a shell,
// so that it is a grandchild), writes the program's pid to args[0], then ends as args[1] says.
VANTRIC_CHILD_ROLE(guarded_process) {
    GuardTestProcess();
    const std::string pidFile = args.at(0);
    const std::string command =
        "sleep 300 & echo $! > " + pidFile + ".tmp && mv " + pidFile + ".tmp " + pidFile + " && wait";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t shell = -1;
    if (posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 2;
    if (!WaitUntil([&] { return std::filesystem::exists(pidFile); }, std::chrono::seconds(30)))
        return 4;  // the shell never started its program
    if (args.at(1) == "crash") std::abort();
    std::exit(3);
}

TEST(TestProcessGuard, WhateverEndsTheProcessEndsWhatItStarted) {
    const struct {
        const char* end;
        int status;
    } cases[] = {{"crash", 128 + SIGABRT}, {"exit", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        TempDir folder;
        const std::string pidFile = folder.path() + "/pid";
        ChildProcess guarded("guarded_process", {pidFile, c.end});
        EXPECT_EQ(guarded.Wait(), c.status);
        pid_t sleeper = 0;
        std::ifstream(pidFile) >> sleeper;
        ASSERT_GT(sleeper, 0);
        EXPECT_TRUE(WaitProcessEnded(sleeper, std::chrono::seconds(10))) << "the program it started still runs";
    }
}

}  // namespace
}  // namespace vantric::test
