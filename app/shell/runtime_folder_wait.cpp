/*
 * Waits at start-up for the user's runtime folder, which the service creates. The bound comes from
 * an environment variable with a 60 s default. The wait combines a folder watch with a poll
 * timeout of at most one second, so a missed change notice delays the next look by a second at
 * most.
 */
#include "app/shell/runtime_folder_wait.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "base/log.h"
#include "platform/session/folder_watch.h"

namespace vantric::app {
namespace {

constexpr int kDefaultWaitMs = 60000;
// Looked at again this often as well, should a notice be missed.
constexpr int kLookAgainMs = 1000;

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int UserRuntimeFolderWaitMs() {
    const char* text = std::getenv("QUOREL_USER_RUNTIME_WAIT_MS");
    if (!text || !*text) return kDefaultWaitMs;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // Trailing text, negative values and anything above one day (86,400,000 ms) are rejected:
    // "1500ms" keeps the default. "0" is accepted and makes the wait fail at once unless the
    // folder is already there.
    if (*end != '\0' || parsed < 0 || parsed > 24L * 3600 * 1000) {
        VLOG_WARN("startup", "QUOREL_USER_RUNTIME_WAIT_MS=%s is not a time in milliseconds; keeping %d", text,
                  kDefaultWaitMs);
        return kDefaultWaitMs;
    }
    return static_cast<int>(parsed);
}

bool WaitForUserRuntimeFolder(const std::string& serviceDir, const std::string& userDir, int waitMs) {
    // When the user's folder is the service's own, there is nothing to wait for.
    if (userDir == serviceDir || IsFolder(userDir)) return true;
    VLOG_INFO("startup", "waiting up to %d ms for %s, which the service makes once it serves this user's session",
              waitMs, userDir.c_str());
    // The watch is set up before the loop looks again, so a folder made between the first check
    // and the watch is still found by the next look.
    platform::FolderWatch watch(userDir);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!IsFolder(userDir)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            VLOG_WARN("startup", "%s did not come within %d ms", userDir.c_str(), waitMs);
            return false;
        }
        pollfd notice{watch.fd(), POLLIN, 0};
        // The poll's result is not used: the folder is looked at again either way. With 2,500 ms
        // left the timeout is 1,000 ms; with 300 ms left it is 300 ms.
        poll(&notice, 1, static_cast<int>(std::min<long long>(left.count(), kLookAgainMs)));
        watch.TakeChanges("");
    }
    VLOG_INFO("startup", "%s is there", userDir.c_str());
    return true;
}

}  // namespace vantric::app
