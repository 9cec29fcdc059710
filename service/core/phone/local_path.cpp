#include "service/core/phone/local_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantric::service {

bool IsOpenableLocalPath(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
    // Opened, not only looked at: a name the user may see but not read is refused too.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool openable = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    close(fd);
    return openable;
}

}  // namespace vantric::service
