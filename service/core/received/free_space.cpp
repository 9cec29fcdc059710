/*
 * Reports whether a folder's file system has room for a given number of bytes. The room is
 * measured as the blocks available to unprivileged users times the fragment size. A file system
 * whose statistics cannot be read counts as having no room.
 */
#include "service/core/received/free_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "base/log_limit.h"

namespace vantric::service {

bool HasRoomFor(const std::string& folder, uint64_t bytes) {
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0) {
        VLOG_WARN_LIMITED("files", "the free space of %s cannot be read: %s", folder.c_str(), std::strerror(errno));
        return false;
    }
    // f_bavail excludes blocks reserved for root. For example, 1000 free blocks × 4096 bytes gives
    // 4,096,000 bytes.
    const uint64_t available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    if (available >= bytes) return true;
    VLOG_WARN_LIMITED("files", "no room in %s for %llu bytes (%llu free)", folder.c_str(),
                      static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(available));
    return false;
}

}  // namespace vantric::service
