/*
 * Picks where an incoming file is stored. The destination folder is created, then numbered
 * candidate names are tried in order until one can be created exclusively, or an existing one
 * already holds the announced MD5. The returned ReceiveTarget carries the outcome, the path and,
 * only when Created, the open file.
 */
#include "service/core/files/receive_target.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/log.h"
#include "service/core/digests/digests.h"
#include "service/core/received/free_name.h"

namespace vantric::service {
namespace {

// The candidate holds exactly the announced bytes (a link or special file never does).
bool SameContent(const std::string& path, const uint8_t (&md5)[16]) {
    // O_NOFOLLOW makes opening a symlink fail, and O_NONBLOCK keeps a FIFO from blocking the open;
    // S_ISREG then rejects every non-regular file.
    OwnedFile file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return false;
    struct stat st {};
    if (fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    uint8_t digest[16];
    return Md5OfDescriptor(file.fd(), digest) == 0 && std::memcmp(digest, md5, 16) == 0;
}

}  // namespace

ReceiveTarget CreateReceiveTarget(const std::string& folder, const std::string& name, const uint8_t (&md5)[16]) {
    ReceiveTarget target;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        VLOG_WARN("files", "cannot make the folder %s: %s", folder.c_str(), error.message().c_str());
        return target;
    }
    const std::string prefix = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
    for (int n = 0; n < kMostNameCandidates; ++n) {
        const std::string path = prefix + NumberedName(name, n);
        // O_EXCL succeeds only for a name not yet taken, so an existing file is never overwritten.
        OwnedFile file(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.valid()) {
            target.outcome = TargetOutcome::Created;
            target.path = path;
            target.file = std::move(file);
            return target;
        }
        // Any error other than a taken name stops the search with Refused.
        if (errno != EEXIST) {
            VLOG_WARN("files", "cannot create %s: %s", path.c_str(), std::strerror(errno));
            return target;
        }
        if (SameContent(path, md5)) {
            target.outcome = TargetOutcome::Identical;
            target.path = path;
            return target;
        }
    }
    // When all kMostNameCandidates names are taken by other content, the outcome stays Refused.
    return target;
}

}  // namespace vantric::service
