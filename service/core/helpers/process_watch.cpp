#include "service/core/helpers/process_watch.h"

#include <chrono>
#include <thread>

#include "common/log.h"
#include "platform/process/process_handle.h"
#include "service/core/helpers/helper_launcher.h"

namespace vantric::service {

void ProcessWatchThread(pid_t pid, std::string exePath) {
    platform::ProcessHandle process = platform::ProcessHandle::Open(pid);
    if (!process.valid()) return;
    const auto start = std::chrono::steady_clock::now();
    process.Wait(-1);
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(2000)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    platform::ProcessHandle next = FindProcessByPath(exePath);
    if (next.valid()) next.Wait(-1);
}

bool StartProcessWatch(pid_t pid, const std::string& exePath) {
    if (pid <= 0 || !platform::ProcessHandle::Open(pid).valid()) return false;
    try {
        std::thread(ProcessWatchThread, pid, exePath).detach();
    } catch (const std::system_error& e) {
        VLOG_ERROR("helpers", "cannot start the process watcher: %s", e.what());
        return false;
    }
    return true;
}

}  // namespace vantric::service
