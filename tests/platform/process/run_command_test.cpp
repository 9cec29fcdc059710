/*
 * Runs real programs through RunCommand and checks what comes back: the captured output and exit
 * code, environment entries replacing inherited ones of the same name, the start errno for a
 * missing program, and the kill on time-out. The kill must also reach programs that the timed-out
 * program started itself. Every test starts real processes under /bin, so the results depend on
 * the host's shell and sleep.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process/run_command.h"
#include "tests/support/child_process.h"

namespace vantric::platform {
namespace {

TEST(RunCommandTest, CapturesOutputAndExitCode) {
    RunOptions capture;
    capture.captureOutput = true;
    // printf writes no trailing newline, so the expected output has none either, and exit 3 shows
    // that the exit code is passed through as it is.
    const RunResult result = RunCommand({"/bin/sh", "-c", "printf 'one\\ntwo'; exit 3"}, capture);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, "one\ntwo");
    EXPECT_EQ(result.startError, 0);
}

TEST(RunCommandTest, EnvironmentEntriesReplaceThoseOfTheSameName) {
    setenv("RUN_COMMAND_TEST_KEPT", "kept", 1);
    setenv("RUN_COMMAND_TEST_SET", "old", 1);
    RunOptions options;
    options.captureOutput = true;
    // Only SET is replaced; KEPT must still arrive from the inherited environment, so entries are
    // merged by name rather than used as the whole environment.
    options.environment = {"RUN_COMMAND_TEST_SET=new"};
    const RunResult result =
        RunCommand({"/bin/sh", "-c", "printf '%s %s' \"$RUN_COMMAND_TEST_KEPT\" \"$RUN_COMMAND_TEST_SET\""}, options);
    EXPECT_EQ(result.output, "kept new");
    // EnvironmentWith is also checked directly: the old entry must be gone, not just shadowed by a
    // later duplicate of the same name.
    const std::vector<std::string> environment = EnvironmentWith({"RUN_COMMAND_TEST_SET=new"});
    EXPECT_EQ(std::count(environment.begin(), environment.end(), "RUN_COMMAND_TEST_SET=old"), 0);
    EXPECT_EQ(std::count(environment.begin(), environment.end(), "RUN_COMMAND_TEST_SET=new"), 1);
}

TEST(RunCommandTest, MissingProgramReportsWhy) {
    const RunResult result = RunCommand({"/nonexistent/program"});
    // -1 stands for a program that never ran, and the reason arrives as an errno in startError.
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.startError, ENOENT);
}

TEST(RunCommandTest, ProgramOutlivingTheTimeOutIsKilled) {
    // The time-out must hold both with and without capturing, since the two runs take different
    // paths while the program is alive.
    for (const bool capture : {false, true}) {
        RunOptions options;
        options.captureOutput = capture;
        options.timeoutMs = 200;
        const RunResult result = RunCommand({"/bin/sleep", "60"}, options);
        EXPECT_TRUE(result.timedOut) << capture;
        EXPECT_EQ(result.exitCode, -1);
    }
}

TEST(RunCommandTest, ProgramsStartedByATimedOutProgramAreKilledToo) {
    test::TempDir folder;
    const std::string pidFile = folder.path() + "/pid";
    RunOptions options;
    options.timeoutMs = 500;
    // $0 is the pid-file path given after the script; the shell writes the background sleep's pid
    // there and then waits, so only the kill can end either one before 60 seconds.
    const RunResult result = RunCommand({"/bin/sh", "-c", "sleep 60 & echo $! > \"$0\"; wait", pidFile}, options);
    EXPECT_TRUE(result.timedOut);
    pid_t started = 0;
    std::ifstream(pidFile) >> started;
    ASSERT_GT(started, 0);
    // Ten seconds leaves room for the kill to reach the grandchild; had only the shell been
    // killed, the sleep would still be running.
    EXPECT_TRUE(test::WaitProcessEnded(started, std::chrono::seconds(10))) << "the program's own child lives on";
}

}  // namespace
}  // namespace vantric::platform
