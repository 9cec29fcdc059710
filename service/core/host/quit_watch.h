// QuitEventWatchThread: ends the process with exit code 1 when `Global\quorel_need_quit`
// is set (the tray's Exit). A quit left set before this process started does not end it.
#pragma once

namespace vantric::service {

inline constexpr char kQuitEventName[] = "quorel_need_quit";
inline constexpr char kServiceReadyEventName[] = "quorel_service_ready";

// The thread body: runs until the event is set, then ends the process. Returns only when
// the event cannot be made.
void QuitEventWatchThread();
// Starts it detached; false when the thread cannot start.
bool StartQuitEventWatch();

}  // namespace vantric::service
