// ServiceOp::WatchProcess: waits for a process to end; when it ended within 2 s (a
// launcher that hands over to a second copy), waits 5 s and then, for a bounded time, for
// the program's next copy. The program is the one the process runs, read from the system
// when the request comes; a watcher never outlives its deadline by more than that, and
// at most kMaxProcessWatchers run at once.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vantric::service {

inline constexpr size_t kMaxProcessWatchers = 32;

// Starts a detached watcher unless that process is watched already (true then too); false
// when the process does not exist, its program cannot be read, the watchers are all taken
// or the thread cannot start.
bool StartProcessWatch(pid_t pid);

}  // namespace vantric::service
