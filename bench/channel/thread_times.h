// Where a process's CPU time goes: each thread's time on a CPU and time waiting in the run
// queue for one (from /proc/<pid>/task/<tid>/schedstat), between two snapshots.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantric::bench {

struct ThreadTime {
    std::string name;
    uint64_t runNs = 0;   // on a CPU
    uint64_t waitNs = 0;  // runnable, waiting for a CPU
    uint64_t slices = 0;  // times it was put on a CPU
};

using ThreadTimes = std::map<pid_t, ThreadTime>;

// Every thread of this process now, or of the process `pid`.
ThreadTimes SnapshotThreadTimes(pid_t pid = 0);

// What each thread spent between the two snapshots, the busiest first; threads that began
// after `before` count from zero.
std::vector<ThreadTime> ThreadTimesBetween(const ThreadTimes& before, const ThreadTimes& after);

// Prints the threads that ran at least `minShare` of `seconds`, and the process's total.
void PrintThreadTimes(const std::vector<ThreadTime>& times, double seconds, double minShare);

}  // namespace vantric::bench
