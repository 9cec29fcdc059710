/*
 * Starts std::threads that name themselves before running their body, and reports a failed start
 * with an empty, non-joinable thread.
 */
#include "platform/sync/named_thread.h"

#include <pthread.h>

#include <string>
#include <system_error>

#include "base/log.h"

namespace vantric::platform {

std::thread StartThread(std::string_view name, std::function<void()> body) {
    // The kernel keeps 15 characters plus the terminator, and pthread_setname_np rejects longer
    // names, so the name is cut first.
    std::string shortName(name.substr(0, kMaxThreadNameLength));
    try {
        return std::thread([shortName, body = std::move(body)] {
            pthread_setname_np(pthread_self(), shortName.c_str());
            body();
        });
    } catch (const std::system_error& e) {
        VLOG_ERROR("thread", "cannot start the %s thread: %s", shortName.c_str(), e.what());
        return {};
    }
}

bool StartDetachedThread(std::string_view name, std::function<void()> body) {
    std::thread thread = StartThread(name, std::move(body));
    if (!thread.joinable()) return false;
    thread.detach();
    return true;
}

}  // namespace vantric::platform
