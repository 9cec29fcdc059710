#include "service/core/input/tool_runner.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <thread>

#include "common/log.h"

extern char** environ;

namespace vantric::service {
namespace {
constexpr const char* kLog = "input";
}

int RunToolAndWait(const std::string& path, const std::vector<std::string>& args,
                   std::chrono::milliseconds timeout) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawnError != 0) {
        VLOG_WARN(kLog, "cannot start %s: %s", path.c_str(), strerror(spawnError));
        return -1;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            VLOG_ERROR(kLog, "waiting for %s failed: %s", path.c_str(), strerror(errno));
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            VLOG_WARN(kLog, "%s did not end in time; killed", path.c_str());
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace vantric::service
