/*
 * Copies the regular files of one folder into another while running as the requesting user, so the
 * kernel applies that user's file rights. CopyFolderFiles runs CopyFiles through RunAsUser.
 * CopyFiles opens both folders without following links and lists the source, and CopyOne copies
 * each entry relative to those folder descriptors.
 */
#include "service/core/requests/copy_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "platform/process/user_identity.h"

namespace vantric::service {
namespace {

bool CopyOne(int sourceDir, int targetDir, const char* name) {
    // O_NONBLOCK keeps the open from hanging on a FIFO or device; fstat then leaves such an entry
    // out as not a regular file.
    const int in = openat(sourceDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        if (errno == ELOOP) return true;  // a link: left out, never followed
        VLOG_WARN("requests", "cannot read %s: %s", name, std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return true;  // not a file: left out, as folders are
    }
    // New files get mode 0644 as reduced by the umask, and an existing file is truncated. A link
    // at the target name makes the open fail rather than being followed.
    const int out = openat(targetDir, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        VLOG_WARN("requests", "cannot write %s: %s", name, std::strerror(errno));
        close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // Writes until all n bytes are out, since a write may be short. A write that returns 0
        // counts as a failure, so the loop cannot spin.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    close(in);
    // The written file's close is checked because a write error may first be reported there.
    if (close(out) != 0) ok = false;
    return ok;
}

bool CopyFiles(const std::string& source, const std::string& target) {
    const int sourceDir = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sourceDir < 0) return false;
    const int targetDir = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (targetDir < 0) {
        close(sourceDir);
        return false;
    }
    // The listing uses a duplicate descriptor because closedir closes the one it owns, while
    // sourceDir must stay open for openat.
    DIR* dir = fdopendir(dup(sourceDir));
    bool ok = dir != nullptr;
    while (dir) {
        const dirent* entry = readdir(dir);
        if (!entry) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // A failure on one file does not stop the others; the result only reports that some file
        // failed.
        if (!CopyOne(sourceDir, targetDir, entry->d_name)) ok = false;
    }
    if (dir) closedir(dir);
    close(sourceDir);
    close(targetDir);
    return ok;
}

}  // namespace

bool CopyFolderFiles(const std::string& source, const std::string& target, uid_t uid, gid_t gid) {
    bool ok = false;
    const int error = platform::RunAsUser(platform::IdentityOf(uid, gid), [&] { ok = CopyFiles(source, target); });
    if (error != 0) VLOG_WARN("requests", "cannot copy files as uid %u: %s", uid, std::strerror(error));
    return ok;
}

}  // namespace vantric::service
