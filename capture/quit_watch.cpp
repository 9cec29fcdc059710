/*
 * Opens a named event that any user can signal and starts a detached thread that ends the process
 * with _exit(1) once the event is set.
 */
#include "capture/quit_watch.h"

#include <unistd.h>

#include <memory>
#include <thread>

#include "common/log.h"
#include "platform/sync/named_event.h"

namespace vantric::capture {

bool StartQuitEventWatchThread() {
    // Any user's program may signal the quit: the desktop app runs as the session user.
    platform::SharedObjectAccess access;
    access.mode = 0666;
    auto event = platform::NamedEvent::CreateOrOpen(kQuitEventName, true, false, access);
    if (!event) {
        VLOG_ERROR("capture", "cannot create the quit event; quit requests will not reach this process");
        return false;
    }
    event->Reset();
    // The event is moved into a shared_ptr that the thread captures, so it stays open for the
    // thread's whole life after this function returns.
    std::thread([quit = std::make_shared<platform::NamedEvent>(std::move(*event))] {
        if (quit->Wait(platform::kWaitForever) == platform::WaitStatus::Signalled) {
            VLOG_INFO("capture", "quit event set; ending");
            // _exit skips destructors and atexit handlers, so no other cleanup runs.
            _exit(1);
        }
        VLOG_ERROR("capture", "waiting for the quit event failed; quit requests will not reach this process");
    }).detach();
    return true;
}

}  // namespace vantric::capture
