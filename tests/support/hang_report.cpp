/*
 * Optionally starts a detached thread that waits a delay read from the environment, then attaches
 * gdb to this process and prints every thread's backtrace to stderr. Nothing is started when the
 * variable is missing or not a positive number.
 */
#include "tests/support/hang_report.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace vantric::test {
namespace {

void PrintStacks() {
    std::fprintf(stderr, "\nThe test is still running near its time limit; the stacks of its threads:\n");
    std::fflush(stderr);
    // A child may trace its parent only when the parent allows it (Yama).
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(getpid());
    const char* argv[] = {"gdb", "-q", "-nx", "-batch", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // gdb's standard output is pointed at stderr so the stacks land among the test's own messages.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = -1;
    const int rc = posix_spawnp(&child, "gdb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "gdb cannot be started: %s\n", std::strerror(rc));
        return;
    }
    // Waits for gdb to finish and detach before the thread ends.
    waitpid(child, nullptr, 0);
}

}  // namespace

void ReportStacksOfAHangingTest() {
    const char* after = std::getenv("VANTRIC_STACKS_AFTER_SECONDS");
    if (!after) return;
    const int seconds = std::atoi(after);
    if (seconds <= 0) return;
    // Detached so it never holds up the process's exit. It is named so it can be recognised among
    // the stacks it prints.
    std::thread([seconds] {
        pthread_setname_np(pthread_self(), "hang report");
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        PrintStacks();
    }).detach();
}

}  // namespace vantric::test
