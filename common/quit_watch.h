// The quit watcher shared by the service, the desktop app and the capture helper: the process
// ends with exit code 1 when `Global\quorel_need_quit` is set (the tray's Exit). A quit left
// set before this process started does not end it.
#pragma once

#include <functional>

#include "platform/sync/shared_file.h"

namespace vantric {

inline constexpr char kQuitEventName[] = "Global\\quorel_need_quit";

// The thread body: creates (with `access`) or opens the event, resets it, waits, logs which
// user set it, runs `beforeExit` (when given), then ends the process. Returns only when the
// event cannot be made or the wait fails (both logged). The event is never open to every
// user: only its owner (and root) may set it.
void QuitEventWatchThread(platform::SharedObjectAccess access, const std::function<void()>& beforeExit = {});
// Runs QuitEventWatchThread on a detached thread; false (logged) when it cannot start.
bool StartQuitEventWatchThread(platform::SharedObjectAccess access = {}, std::function<void()> beforeExit = {});

}  // namespace vantric
