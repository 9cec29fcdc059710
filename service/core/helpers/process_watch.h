// ServiceOp::WatchProcess: waits for a process to end; when it ended within 2 s (a
// launcher that hands over to a second copy), waits 5 s and then for the program's next
// copy, found by its executable path.
#pragma once

#include <sys/types.h>

#include <string>

namespace vantric::service {

// The thread body; runs detached.
void ProcessWatchThread(pid_t pid, std::string exePath);
// Starts it unless that process is watched already (true then too); false when the process
// does not exist or the thread cannot start.
bool StartProcessWatch(pid_t pid, const std::string& exePath);

}  // namespace vantric::service
