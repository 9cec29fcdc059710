// The quit watcher: ends the process with exit code 1 when the shared quit event is set.
#pragma once

namespace vantric::capture {

inline constexpr char kQuitEventName[] = "Global\\quorel_need_quit";

// Creates (or opens) the event, resets it so that a quit signalled before this process
// started does not end it, and waits on a detached thread. False when the event cannot
// be created (nothing watches then).
bool StartQuitEventWatchThread();

}  // namespace vantric::capture
