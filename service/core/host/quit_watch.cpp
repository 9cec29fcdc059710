/*
 * Waits on a thread of its own for the named quit event and ends the process at once when the
 * event is set. Any user may open the event and set it.
 */
#include "service/core/host/quit_watch.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "common/log.h"
#include "platform/sync/named_event.h"

namespace vantric::service {

void QuitEventWatchThread() {
    platform::SharedObjectAccess anyUser;
    // Mode 0666 lets any user open and set the event, unlike the session objects, which are made
    // with 0600.
    anyUser.mode = 0666;
    auto event = platform::NamedEvent::CreateOrOpen(kQuitEventName, true, false, anyUser);
    if (!event) {
        VLOG_ERROR("host", "cannot make the quit event");
        return;
    }
    // The reset comes before the wait, so only a set made after this point ends the process.
    event->Reset();
    if (event->Wait(platform::kWaitForever) != platform::WaitStatus::Signalled) {
        VLOG_ERROR("host", "waiting for the quit event failed");
        return;
    }
    VLOG_INFO("host", "quit requested");
    // _exit skips the stdio flush that exit would do, so every stream is flushed here first.
    std::fflush(nullptr);
    // Other threads still run: no static destructors.
    _exit(1);
}

bool StartQuitEventWatch() {
    // std::thread throws std::system_error when it cannot start. The thread is detached, so
    // nothing ever joins it.
    try {
        std::thread(QuitEventWatchThread).detach();
    } catch (const std::system_error& e) {
        VLOG_ERROR("host", "cannot start the quit watcher: %s", e.what());
        return false;
    }
    return true;
}

}  // namespace vantric::service
