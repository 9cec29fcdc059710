/*
 * Builds null-terminated argument and environment arrays and starts the program in a new session.
 * The working directory is "/" unless one is given, standard output can be replaced, and
 * descriptors from 3 up are closed. A program of this process's own user goes through posix_spawn.
 * Any other user requires root and goes through fork, credential changes and execve, and the child
 * reports errors back over a close-on-exec pipe. A started child is wrapped in a handle that
 * tracks it by pidfd and reaps it. A child that cannot be tracked is killed and waited for.
 */
#include "platform/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "platform/process/user_identity.h"

namespace vantric::platform {
namespace {

std::vector<char*> CStrings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    // The pointers point into texts, which must outlive the result and must not be resized. The
    // trailing nullptr ends the array, as exec requires.
    out.reserve(texts.size() + 1);
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// posix_spawn for a program of this process's own user.
int SpawnSameUser(const std::string& path, char* const argv[], char* const envp[], const std::string& cwd, int stdoutFd,
                  pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    // The child starts with no blocked signals and every handler at its default, whatever this
    // process had set.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, envp);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// posix_spawn cannot change the user: a root service forks, drops to the user (groups
// first, then gid, then uid) and executes. Only async-signal-safe calls after the fork.
int SpawnAsUser(const std::string& path, char* const argv[], char* const envp[], const std::string& cwd, uid_t uid,
                gid_t gid, int stdoutFd, pid_t& pid) {
    const std::vector<gid_t> groups = IdentityOf(uid, gid).groups;
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) return errno;
    sigset_t all, old;
    sigfillset(&all);
    // All signals are blocked across fork, so none of this process's handlers can run in the child
    // before the loop resets them.
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pid = fork();
    if (pid == 0) {
        for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int err = 0;
        if (setsid() < 0 || syscall(SYS_setgroups, groups.size(), groups.data()) != 0 ||
            syscall(SYS_setresgid, gid, gid, gid) != 0 || syscall(SYS_setresuid, uid, uid, uid) != 0 ||
            chdir(cwd.c_str()) != 0 || (stdoutFd >= 0 && dup2(stdoutFd, STDOUT_FILENO) < 0))
            err = errno;
        if (!err) {
            // Marking descriptors close-on-exec, instead of closing them, keeps the error pipe
            // writable if execve fails. A successful exec closes it.
            syscall(SYS_close_range, 3, ~0U, 2 /* CLOSE_RANGE_CLOEXEC */);
            execve(path.c_str(), argv, envp);
            err = errno;
        }
        (void)!write(errorPipe[1], &err, sizeof err);
        _exit(127);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(errorPipe[1]);
    if (pid < 0) {
        close(errorPipe[0]);
        return forkError;
    }
    int childError = 0;
    ssize_t n;
    do {
        n = read(errorPipe[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    close(errorPipe[0]);
    // End of file with nothing read means execve succeeded and closed the pipe. A full errno value
    // means the child failed and exited with 127.
    return n == sizeof childError ? childError : 0;
}

}  // namespace

ProcessHandle Spawn(const SpawnOptions& options, int* error) {
    std::vector<std::string> argvText;
    argvText.push_back(options.path);
    argvText.insert(argvText.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> envText = options.environment;
    std::vector<char*> argv = CStrings(argvText);
    std::vector<char*> envp = CStrings(envText);
    const std::string cwd = options.workingDirectory.empty() ? "/" : options.workingDirectory;

    pid_t pid = -1;
    int rc;
    // Asking for this process's own effective uid takes the same-user path. Any other uid needs
    // root; without root the result is EPERM and nothing is started.
    const bool changeUser = options.uid && *options.uid != geteuid();
    if (changeUser && geteuid() != 0) {
        rc = EPERM;
    } else if (changeUser) {
        rc = SpawnAsUser(options.path, argv.data(), envp.data(), cwd, *options.uid, options.gid, options.stdoutFd, pid);
    } else {
        rc = SpawnSameUser(options.path, argv.data(), envp.data(), cwd, options.stdoutFd, pid);
    }
    if (rc != 0) {
        if (pid > 0) {
            // The child failed before exec and ended; collect it.
            ProcessHandle failed = ProcessHandle::AdoptChild(pid, PidfdOpen(pid));
            failed.Wait(-1);
        }
        VLOG_WARN("process", "cannot start %s: %s", options.path.c_str(), std::strerror(rc));
        if (error) *error = rc;
        return {};
    }
    const int pidfd = PidfdOpen(pid);
    if (pidfd < 0) {
        const int e = errno;
        VLOG_ERROR("process", "cannot track %s (pid %d): %s", options.path.c_str(), pid, std::strerror(e));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (error) *error = e;
        return {};
    }
    if (error) *error = 0;
    return ProcessHandle::AdoptChild(pid, pidfd);
}

}  // namespace vantric::platform
