#include "platform/process/parent_watch.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"

namespace vantric::platform {

bool EndWithParent(pid_t parent, int signal) {
    if (prctl(PR_SET_PDEATHSIG, signal) != 0) {
        VLOG_WARN("process", "cannot follow the parent's end: %s", std::strerror(errno));
        return getppid() == parent;
    }
    // Checked after the request: a parent that ended before it was made is seen here.
    return getppid() == parent;
}

}  // namespace vantric::platform
