// A process tracked by pidfd, so that waiting and killing never reach a different process
// that reused the id. Children started by Spawn are also reaped by their handle.
#pragma once

#include <sys/types.h>

#include <optional>

namespace vantric::platform {

class ProcessHandle {
public:
    ProcessHandle() = default;
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Opens a running process by id; an invalid handle when it does not exist (or pid <= 0).
    static ProcessHandle Open(pid_t pid);
    // Takes a child this process started; the handle reaps it.
    static ProcessHandle AdoptChild(pid_t pid, int pidfd);

    bool valid() const { return pidfd_ >= 0; }
    pid_t pid() const { return pid_; }
    // Readable once the process has ended; joins a WaitAny.
    int fd() const { return pidfd_; }

    // True once the process has ended (reaping an own child); false after the time-out.
    bool Wait(int timeoutMs);
    bool HasExited() { return Wait(0); }
    // SIGKILL through the pidfd.
    bool Kill();
    bool Signal(int signal);
    // Collects an ended child's status so no zombie remains; no-op for other processes.
    void Reap();
    // An own child's exit code once it has been reaped; nullopt while it runs, when a signal
    // ended it, or for processes that are not own children.
    std::optional<int> ExitCode() const { return exitCode_; }

private:
    ProcessHandle(pid_t pid, int pidfd, bool child) : pid_(pid), pidfd_(pidfd), child_(child) {}
    void Close();

    pid_t pid_ = 0;
    int pidfd_ = -1;
    bool child_ = false;
    bool reaped_ = false;
    std::optional<int> exitCode_;
};

}  // namespace vantric::platform
