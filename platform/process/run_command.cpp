/*
 * Runs a program through Spawn and waits for it under one deadline, which covers both reading its
 * output and waiting for its end. With captureOutput, the program's standard output is a pipe
 * whose read end is drained until every writer has closed it, and the time left then goes to Wait.
 * When the deadline passes, the program's process group and the program itself are killed and
 * reaped. The result then reports a time-out and no exit code.
 */
#include "platform/process/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/process/spawn.h"

extern char** environ;

namespace vantric::platform {
namespace {

using Clock = std::chrono::steady_clock;

std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// -1 makes poll and Wait block without limit. A deadline that has passed gives 0, which is a
// single check that does not block.
int RemainingMs(Clock::time_point deadline, bool forever) {
    if (forever) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads the pipe until the program closes it or the deadline passes; false at the deadline.
bool ReadUntilClosed(int fd, std::string& output, Clock::time_point deadline, bool forever) {
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, RemainingMs(deadline, forever));
        if (ready < 0 && errno == EINTR) continue;
        // 0 from poll means the deadline passed, so the result is false. A poll error ends the
        // read but still counts as in time.
        if (ready <= 0) return ready < 0;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file means every holder of the write end has closed it.
        if (n <= 0) return true;
        output.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        // Example: with the override "PATH=/bin", the inherited "PATH=/usr/bin" is dropped, and
        // "PATH=/bin" is appended after the loop.
        for (const std::string& o : overrides) replaced = replaced || NameOf(o) == NameOf(*entry);
        if (!replaced) environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    return environment;
}

RunResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    if (argv.empty()) {
        result.startError = EINVAL;
        return result;
    }
    SpawnOptions spawn;
    spawn.path = argv.front();
    spawn.arguments.assign(argv.begin() + 1, argv.end());
    spawn.environment = EnvironmentWith(options.environment);
    int outputPipe[2] = {-1, -1};
    if (options.captureOutput) {
        if (pipe2(outputPipe, O_CLOEXEC) != 0) {
            result.startError = errno;
            return result;
        }
        spawn.stdoutFd = outputPipe[1];
    }
    ProcessHandle child = Spawn(spawn, &result.startError);
    // This process's copy of the write end must be closed at once. Otherwise the pipe never
    // reports end of file, and the read would last until the deadline.
    if (outputPipe[1] >= 0) close(outputPipe[1]);
    const bool forever = options.timeoutMs < 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : options.timeoutMs);
    bool inTime = true;
    if (child.valid() && outputPipe[0] >= 0) inTime = ReadUntilClosed(outputPipe[0], result.output, deadline, forever);
    if (outputPipe[0] >= 0) close(outputPipe[0]);
    if (!child.valid()) return result;
    if (inTime) inTime = child.Wait(RemainingMs(deadline, forever));
    if (!inTime) {
        result.timedOut = true;
        // The child leads a session of its own; its group goes too, so programs it started
        // (LibreOffice's launcher starts the real office) do not live on. The unreaped child
        // keeps the group's id from being reused.
        kill(-child.pid(), SIGKILL);
        child.Kill();
        child.Wait(-1);
        return result;
    }
    result.exitCode = child.ExitCode().value_or(-1);
    return result;
}

}  // namespace vantric::platform
