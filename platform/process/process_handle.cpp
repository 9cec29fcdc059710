/*
 * Wraps a process in a pidfd: Open takes any running process, AdoptChild takes one of this
 * process's own children, and moving hands the descriptor over and leaves the source invalid. Wait
 * polls the pidfd until it is readable, then Reap collects an own child's status through waitid on
 * that pidfd and records the exit code only for a normal exit. Close runs from the destructor and
 * from move assignment, and it reaps before closing, so an ended own child leaves no zombie.
 */
#include "platform/process/process_handle.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vantric::platform {
namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

ProcessHandle::~ProcessHandle() { Close(); }

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      child_(std::exchange(other.child_, false)),
      reaped_(std::exchange(other.reaped_, false)),
      exitCode_(std::exchange(other.exitCode_, std::nullopt)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        Close();
        pid_ = std::exchange(other.pid_, 0);
        pidfd_ = std::exchange(other.pidfd_, -1);
        child_ = std::exchange(other.child_, false);
        reaped_ = std::exchange(other.reaped_, false);
        exitCode_ = std::exchange(other.exitCode_, std::nullopt);
    }
    return *this;
}

ProcessHandle ProcessHandle::Open(pid_t pid) {
    if (pid <= 0) return {};
    const int fd = PidfdOpen(pid);
    if (fd < 0) return {};
    return ProcessHandle(pid, fd, false);
}

ProcessHandle ProcessHandle::AdoptChild(pid_t pid, int pidfd) { return ProcessHandle(pid, pidfd, true); }

bool ProcessHandle::Wait(int timeoutMs) {
    // An invalid handle counts as ended.
    if (!valid()) return true;
    pollfd p{pidfd_, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // poll gives 0 at the time-out and -1 on a lasting error, and both count as not ended.
    if (r <= 0) return false;
    Reap();
    return true;
}

bool ProcessHandle::Kill() { return Signal(SIGKILL); }

bool ProcessHandle::Signal(int signal) {
    if (!valid()) return false;
    return syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0;
}

void ProcessHandle::Reap() {
    if (!child_ || reaped_ || !valid()) return;
    siginfo_t info{};
    int r;
    do {
        // WNOHANG is needed because Close may call this on a child that is still running, and that
        // call must not block. si_pid then stays 0 from the zeroed info.
        r = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0 && info.si_pid != 0) {
        reaped_ = true;
        if (info.si_code == CLD_EXITED) exitCode_ = info.si_status;
    }
    // ECHILD means there is no such child left to wait for. It is marked reaped so that later
    // calls stop trying.
    if (r < 0 && errno == ECHILD) reaped_ = true;
}

void ProcessHandle::Close() {
    if (pidfd_ >= 0) {
        Reap();
        close(pidfd_);
    }
    pidfd_ = -1;
}

}  // namespace vantric::platform
