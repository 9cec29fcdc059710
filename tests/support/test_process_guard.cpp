#include "tests/support/test_process_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/proc_stat.h"

extern char** environ;

namespace vantric::test {
namespace {

// What runs here may run in a crash's signal handler: no allocation, fixed tables.
constexpr int kMaxProcesses = 8192;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct ProcessTable {
    pid_t pid[kMaxProcesses];
    pid_t parent[kMaxProcesses];
    int count;
};

ProcessTable table;
pid_t stopped[kMaxProcesses];
int stoppedCount = 0;
struct sigaction previousActions[std::size(kFatalSignals)];
std::atomic<bool> crashing{false};

pid_t ParseDecimal(const char* text) {
    pid_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    return value;
}

void ReadProcessTable() {
    table.count = 0;
    const int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    alignas(dirent64) char entries[8192];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, entries, sizeof entries);
        if (n <= 0) break;
        for (long offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
            offset += entry->d_reclen;
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || table.count == kMaxProcesses) continue;
            const pid_t pid = ParseDecimal(entry->d_name);
            ProcStat stat;
            int error = 0;
            if (ReadProcStat(pid, stat, error) != ProcStatRead::Read) continue;
            table.pid[table.count] = pid;
            table.parent[table.count] = stat.parent;
            ++table.count;
        }
    }
    close(fd);
}

bool IsStopped(pid_t pid) {
    for (int i = 0; i < stoppedCount; ++i)
        if (stopped[i] == pid) return true;
    return false;
}

// Stops every descendant not stopped yet; false when there was none. A stopped process
// starts no more, and its children keep it as their parent until it is killed.
bool StopNewDescendants() {
    ReadProcessTable();
    const pid_t self = getpid();
    bool found = false;
    for (bool grew = true; grew;) {
        grew = false;
        for (int i = 0; i < table.count; ++i) {
            const pid_t pid = table.pid[i];
            if (pid == self || IsStopped(pid) || stoppedCount == kMaxProcesses) continue;
            if (table.parent[i] != self && !IsStopped(table.parent[i])) continue;
            kill(pid, SIGSTOP);
            stopped[stoppedCount++] = pid;
            grew = found = true;
        }
    }
    return found;
}

// Sends SIGKILL to every process started by this one, at any depth.
void KillDescendants() {
    stoppedCount = 0;
    while (StopNewDescendants()) {
    }
    for (int i = 0; i < stoppedCount; ++i) kill(stopped[i], SIGKILL);
}

// gdb's path, found before any crash: the handler searches nothing.
char gdbPath[512];

void FindGdb() {
    const char* path = std::getenv("PATH");
    for (const char* start = path; start && *start;) {
        const char* end = std::strchr(start, ':');
        const size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
        if (length > 0 && length + 5 < sizeof gdbPath) {
            std::memcpy(gdbPath, start, length);
            std::memcpy(gdbPath + length, "/gdb", 5);
            if (access(gdbPath, X_OK) == 0) return;
        }
        start = end ? end + 1 : nullptr;
    }
    gdbPath[0] = '\0';
}

void PrintStacks(const char* why) {
    std::fprintf(stderr, "\n%s; the stacks of its threads:\n", why);
    std::fflush(stderr);
    if (gdbPath[0] == '\0') {
        std::fprintf(stderr, "gdb is not installed\n");
        return;
    }
    // A child may trace its parent only when the parent allows it (Yama).
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    char pid[16];
    std::snprintf(pid, sizeof pid, "%d", static_cast<int>(getpid()));
    const char* argv[] = {"gdb", "-q", "-nx", "-batch", "-p", pid, "-ex", "thread apply all bt", nullptr};
    // The bare system calls: no fork handlers, no allocation (a crash may have come inside
    // malloc, whose lock the handler would wait for).
    const pid_t child = static_cast<pid_t>(syscall(SYS_fork));
    if (child == 0) {
        syscall(SYS_dup2, STDERR_FILENO, STDOUT_FILENO);
        syscall(SYS_execve, gdbPath, argv, environ);
        syscall(SYS_exit, 127);
    }
    if (child < 0) {
        std::fprintf(stderr, "gdb cannot be started: %s\n", std::strerror(errno));
        return;
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Prints the stacks, ends the descendants, and hands the signal back to the handler that was
// there before (the default one, or a sanitizer's): a fault comes again when this returns,
// a signal that was sent (abort() sends one) is sent again.
void OnFatalSignal(int signal, siginfo_t* info, void*) {
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
        if (kFatalSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
    if (!crashing.exchange(true)) {
        char why[64];
        std::snprintf(why, sizeof why, "The test process crashed (signal %d)", signal);
        PrintStacks(why);
        KillDescendants();
    }
    if (info->si_code <= 0) raise(signal);
}

void WatchForAHang(int seconds) {
    std::thread([seconds] {
        pthread_setname_np(pthread_self(), "hang report");
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        PrintStacks("The test is still running near its time limit");
    }).detach();
}

}  // namespace

void GuardTestProcess() {
    FindGdb();
    if (const char* after = std::getenv("VANTRIC_STACKS_AFTER_SECONDS"); after && std::atoi(after) > 0)
        WatchForAHang(std::atoi(after));
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
        struct sigaction action {};
        action.sa_sigaction = OnFatalSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(kFatalSignals[i], &action, &previousActions[i]);
    }
    std::atexit(KillDescendants);
}

}  // namespace vantric::test
