/*
 * Reads each thread's name and scheduler counters from procfs into a map keyed by thread id,
 * subtracts an earlier such snapshot from a later one per thread, and prints each thread's share
 * of a wall-clock span. The calls go in that order: SnapshotThreadTimes before and after the work,
 * ThreadTimesBetween on the pair, then PrintThreadTimes with the span's seconds.
 */
#include "bench/channel/thread_times.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace vantric::bench {

ThreadTimes SnapshotThreadTimes(pid_t pid) {
    ThreadTimes times;
    std::error_code error;
    const std::string tasks = pid > 0 ? "/proc/" + std::to_string(pid) + "/task" : "/proc/self/task";
    // The error_code overload makes an unreadable task directory give an empty map rather than an
    // exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        ThreadTime time;
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, time.name);
        std::ifstream schedstat(task.path() / "schedstat");
        // A thread whose schedstat can't be parsed, for instance one that ended after the listing,
        // is left out.
        if (!(schedstat >> time.runNs >> time.waitNs >> time.slices)) continue;
        times[tid] = time;
    }
    return times;
}

std::vector<ThreadTime> ThreadTimesBetween(const ThreadTimes& before, const ThreadTimes& after) {
    std::vector<ThreadTime> spent;
    for (const auto& [tid, now] : after) {
        ThreadTime delta = now;
        if (auto it = before.find(tid); it != before.end()) {
            delta.runNs -= it->second.runNs;
            delta.waitNs -= it->second.waitNs;
            delta.slices -= it->second.slices;
        }
        spent.push_back(delta);
    }
    // Busiest first, by time on a CPU.
    std::sort(spent.begin(), spent.end(), [](const ThreadTime& a, const ThreadTime& b) { return a.runNs > b.runNs; });
    return spent;
}

void PrintThreadTimes(const std::vector<ThreadTime>& times, double seconds, double minShare) {
    ThreadTime total{"all threads"};
    std::printf("  %-18s %8s %8s %10s\n", "thread", "CPU %", "queued %", "slices");
    for (const ThreadTime& time : times) {
        total.runNs += time.runNs;
        total.waitNs += time.waitNs;
        total.slices += time.slices;
        // With minShare 0.01 and 2 s, threads under 20 ms of CPU get no row, though they still
        // count in the total.
        if (time.runNs < minShare * seconds * 1e9) continue;
        // Nanoseconds over seconds over 1e7 gives percent: 0.5e9 ns in 2 s prints 25.0.
        std::printf("  %-18s %8.1f %8.1f %10llu\n", time.name.c_str(), time.runNs / seconds / 1e7,
                    time.waitNs / seconds / 1e7, static_cast<unsigned long long>(time.slices));
    }
    std::printf("  %-18s %8.1f %8.1f %10llu\n", total.name.c_str(), total.runNs / seconds / 1e7,
                total.waitNs / seconds / 1e7, static_cast<unsigned long long>(total.slices));
}

}  // namespace vantric::bench
