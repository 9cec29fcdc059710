// Test support: a process's state and parent from /proc/<pid>/stat, read without allocating,
// so that a crash's signal handler may use it too.
#pragma once

#include <sys/types.h>

namespace vantric::test {

enum class ProcStatRead { Read, Gone, Failed };

struct ProcStat {
    char state = '?';  // 'Z' for a zombie
    pid_t parent = 0;
};

// Gone: no such process, or one that went while it was read. Failed: /proc could not be
// read for another reason, the errno in `error`.
ProcStatRead ReadProcStat(pid_t pid, ProcStat& out, int& error);

}  // namespace vantric::test
