#include "service/core/helpers/process_watch.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/process/process_handle.h"
#include "platform/sync/named_thread.h"
#include "service/core/helpers/helper_launcher.h"

namespace vantric::service {
namespace {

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

}  // namespace

void ProcessWatchThread(pid_t pid, std::string exePath) {
    platform::ProcessHandle process = platform::ProcessHandle::Open(pid);
    if (process.valid()) {
        const auto start = std::chrono::steady_clock::now();
        process.Wait(-1);
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2000)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5000));
            platform::ProcessHandle next = FindProcessByPath(exePath);
            if (next.valid()) next.Wait(-1);
        }
    }
    ForgetWatch(pid);
}

bool StartProcessWatch(pid_t pid, const std::string& exePath) {
    if (pid <= 0 || !platform::ProcessHandle::Open(pid).valid()) return false;
    {
        WatchedProcesses& w = Watched();
        std::lock_guard lock(w.lock);
        if (!w.pids.insert(pid).second) return true;  // already watched
    }
    if (!platform::StartDetachedThread("process watch", [pid, exePath] { ProcessWatchThread(pid, exePath); })) {
        ForgetWatch(pid);
        return false;
    }
    return true;
}

}  // namespace vantric::service
