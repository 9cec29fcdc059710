/*
 * Runs the quit watcher. The thread creates or opens the named quit event and clears any earlier
 * signal. It then blocks until another process sets the event, logs who set it, runs the optional
 * callback and ends the process with code 1. StartQuitEventWatchThread only moves the callback
 * into a detached thread that calls QuitEventWatchThread.
 */
#include "common/quit_watch.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/log.h"
#include "platform/process/user_identity.h"
#include "platform/sync/named_event.h"
#include "platform/sync/named_thread.h"

namespace vantric {

void QuitEventWatchThread(platform::SharedObjectAccess access, const std::function<void()>& beforeExit) {
    auto event = platform::NamedEvent::CreateOrOpen(kQuitEventName, true, false, access);
    if (!event) {
        VLOG_ERROR("quit", "cannot make the quit event; quit requests will not reach this process");
        return;
    }
    // Clearing first means a quit left set before this process started is ignored; without it the
    // wait below would return at once and end the process.
    event->Reset();
    if (event->Wait(platform::kWaitForever) != platform::WaitStatus::Signalled) {
        VLOG_ERROR("quit", "waiting for the quit event failed; quit requests will not reach this process");
        return;
    }
    if (const std::optional<platform::NamedEvent::Setter> setter = event->LastSetter()) {
        const std::string name = platform::UserNameOf(setter->uid);
        VLOG_INFO("quit", "quit asked by user %s (uid %u, process %d)", name.empty() ? "?" : name.c_str(),
                  static_cast<unsigned>(setter->uid), static_cast<int>(setter->pid));
    } else {
        VLOG_INFO("quit", "quit asked");
    }
    // The callback runs on this watcher thread while other threads keep running, and the process
    // ends right after it returns.
    if (beforeExit) beforeExit();
    // _exit skips the flushing of C stdio buffers, so every open stream is flushed here to keep
    // pending log output.
    std::fflush(nullptr);
    // Other threads still run: no static destructors.
    _exit(1);
}

bool StartQuitEventWatchThread(platform::SharedObjectAccess access, std::function<void()> beforeExit) {
    return platform::StartDetachedThread(
        "quit watch", [access, beforeExit = std::move(beforeExit)] { QuitEventWatchThread(access, beforeExit); });
}

}  // namespace vantric
