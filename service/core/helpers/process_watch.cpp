#include "service/core/helpers/process_watch.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "base/log_limit.h"
#include "platform/process/process_handle.h"
#include "platform/process/process_scan.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_status.h"

namespace vantric::service {
namespace {

constexpr auto kHandOver = std::chrono::milliseconds(2000);
constexpr auto kHandOverPause = std::chrono::milliseconds(5000);
// How long the next copy is waited for.
constexpr int kNextCopyWaitMs = 2000;

// The processes a watcher waits for: one watcher per process, however often it is asked.
// Never destroyed, since detached watchers may outlive main.
struct WatchedProcesses {
    std::mutex lock;
    std::unordered_set<pid_t> pids;
};

WatchedProcesses& Watched() {
    static WatchedProcesses* const watched = new WatchedProcesses;
    return *watched;
}

void ForgetWatch(pid_t pid) {
    WatchedProcesses& w = Watched();
    std::lock_guard lock(w.lock);
    w.pids.erase(pid);
}

// The next copy of the program: a process running it that is neither the one that ended
// nor this service.
platform::ProcessHandle FindNextCopy(const std::string& exePath, pid_t ended) {
    for (const platform::ProcessEntry& entry : platform::FindProcessesByExe(exePath)) {
        if (entry.pid == ended || entry.pid == getpid()) continue;
        platform::ProcessHandle process = platform::ProcessHandle::Open(entry.pid);
        if (process.valid()) return process;
    }
    return {};
}

void ProcessWatchThread(platform::ProcessHandle process, const std::string& exePath) {
    const pid_t pid = process.pid();
    const auto start = std::chrono::steady_clock::now();
    process.Wait(platform::kWaitForever);
    const bool handedOver = std::chrono::steady_clock::now() - start < kHandOver;
    process = platform::ProcessHandle{};
    if (handedOver) {
        std::this_thread::sleep_for(kHandOverPause);
        FindNextCopy(exePath, pid).Wait(kNextCopyWaitMs);
    }
    ForgetWatch(pid);
}

}  // namespace

bool StartProcessWatch(pid_t pid) {
    auto process = std::make_shared<platform::ProcessHandle>(platform::ProcessHandle::Open(pid));
    if (!process->valid()) return false;
    // Read after opening: the handle holds the process the path belongs to.
    std::string exePath = platform::ProcessExePath(pid);
    if (exePath.empty()) return false;
    {
        WatchedProcesses& w = Watched();
        std::lock_guard lock(w.lock);
        if (w.pids.contains(pid)) return true;
        if (w.pids.size() >= kMaxProcessWatchers) {
            VLOG_WARN_LIMITED("helpers", "%zu processes are watched already; process %d is not", w.pids.size(), pid);
            return false;
        }
        w.pids.insert(pid);
    }
    if (!platform::StartDetachedThread("process watch", [process, exePath = std::move(exePath)] {
            ProcessWatchThread(std::move(*process), exePath);
        })) {
        ForgetWatch(pid);
        return false;
    }
    return true;
}

}  // namespace vantric::service
