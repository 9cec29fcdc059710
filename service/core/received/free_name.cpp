#include "service/core/received/free_name.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/log.h"

namespace vantric::service {
namespace {

// Puts from under to unless to exists; false with errno set. File systems without the
// no-replace rename take a hard link, which fails as well when the name is taken.
bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}

}  // namespace

std::string NumberedName(const std::string& name, int n) {
    if (n == 0) return name;
    const std::filesystem::path path(name);
    return path.stem().string() + "(" + std::to_string(n) + ")" + path.extension().string();
}

std::optional<std::string> MoveUnderFreeName(const std::string& from, const std::string& folder,
                                             const std::string& name) {
    const std::string prefix = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
    for (int n = 0; n < kMostNameCandidates; ++n) {
        const std::string path = prefix + NumberedName(name, n);
        if (MoveWithoutReplacing(from, path)) return path;
        if (errno != EEXIST) {
            VLOG_WARN("files", "cannot put the received file at %s: %s", path.c_str(), std::strerror(errno));
            return std::nullopt;
        }
    }
    VLOG_WARN("files", "every name for %s in %s is taken", name.c_str(), folder.c_str());
    return std::nullopt;
}

}  // namespace vantric::service
