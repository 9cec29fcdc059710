/*
 * Makes the per-user runtime folder below the service's folder and hands it to the session user.
 * UserRuntimeDir decides the path; when it is the service folder itself, nothing is created or
 * changed. Otherwise three levels are made, the last is opened without following a link, and owner
 * and mode are corrected through that descriptor.
 */
#include "platform/session/user_runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "base/runtime_config.h"

namespace vantric::platform {
namespace {

bool MakeFolder(const std::string& path, mode_t mode) {
    // An existing path counts as made, even if it is not a folder; the O_DIRECTORY open below then
    // fails.
    if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return true;
    VLOG_ERROR("session", "cannot create %s: %s", path.c_str(), std::strerror(errno));
    return false;
}

}  // namespace

std::optional<std::string> PrepareUserRuntimeDir(const std::string& serviceDir, uid_t uid, gid_t gid) {
    const std::string folder = UserRuntimeDir(serviceDir, geteuid(), uid);
    if (folder == serviceDir) return folder;
    if (!MakeFolder(serviceDir, 0755) || !MakeFolder(serviceDir + "/user", 0755) || !MakeFolder(folder, 0700))
        return std::nullopt;
    // O_NOFOLLOW makes a symbolic link in the last place fail the open instead of letting fchown
    // and fchmod act on its target.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    const char* step = nullptr;
    if (fd < 0) {
        step = "open";
    } else if (fstat(fd, &st) != 0) {
        step = "inspect";
    } else if ((st.st_uid != uid || st.st_gid != gid) && fchown(fd, uid, gid) != 0) {
        step = "hand over";
    } else if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        step = "restrict";
    }
    // errno is saved before close can change it.
    const int error = errno;
    if (fd >= 0) close(fd);
    if (step) {
        VLOG_ERROR("session", "cannot %s %s for user %u: %s", step, folder.c_str(), static_cast<unsigned>(uid),
                   std::strerror(error));
        return std::nullopt;
    }
    return folder;
}

}  // namespace vantric::platform
