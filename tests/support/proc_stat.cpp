#include "tests/support/proc_stat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantric::test {

ProcStatRead ReadProcStat(pid_t pid, ProcStat& out, int& error) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    // The entry can go at any moment, between the open and the read too: one read, and a
    // process found gone is an answer.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    char text[512];
    const ssize_t length = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    error = errno;
    if (fd >= 0) close(fd);
    if (length < 0) return error == ENOENT || error == ESRCH ? ProcStatRead::Gone : ProcStatRead::Failed;
    text[length] = '\0';
    // "pid (name) state ppid ...": the name may hold spaces and brackets.
    const char* end = std::strrchr(text, ')');
    if (!end || end[1] != ' ' || end[2] == '\0' || end[3] != ' ') return ProcStatRead::Gone;
    out.state = end[2];
    out.parent = 0;
    for (const char* digit = end + 4; *digit >= '0' && *digit <= '9'; ++digit)
        out.parent = out.parent * 10 + (*digit - '0');
    return ProcStatRead::Read;
}

}  // namespace vantric::test
