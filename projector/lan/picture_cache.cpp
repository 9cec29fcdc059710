/*
 * Keeps uploaded pictures in a cache folder named by id and finds them by the text before the last
 * dot. Copies one byte for byte into the save folder under the first free name, then removes the
 * whole cache folder at the end. HasRoomFor checks that a copy still leaves kFreeSpaceReserve
 * free, and SaveCopy refuses the copy when it does not, or when the free space cannot be read.
 */
#include "projector/lan/picture_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/log.h"
#include "projector/lan/picture_names.h"

namespace vantric::projector {
namespace {

namespace fs = std::filesystem;
constexpr char kLog[] = "projector";

// Reads until end of file, retrying calls interrupted by a signal and looping over short writes;
// any other error gives false.
bool CopyInto(int from, int to) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = read(from, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

}  // namespace

bool HasRoomFor(const std::string& folder, uint64_t bytes) {
    std::error_code error;
    const fs::space_info space = fs::space(folder, error);
    if (error) {
        VLOG_WARN(kLog, "the free space of %s cannot be read: %s", folder.c_str(), error.message().c_str());
        return false;
    }
    // The first test keeps the unsigned subtraction from wrapping. For example, with 400 MiB
    // available the reserve is not met and the answer is false whatever `bytes` is.
    return space.available >= kFreeSpaceReserve && space.available - kFreeSpaceReserve >= bytes;
}

bool PictureCache::Prepare() const {
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) {
        VLOG_ERROR(kLog, "the picture cache %s cannot be made: %s", folder_.c_str(), error.message().c_str());
        return false;
    }
    // 0700 gives access to the owner only.
    chmod(folder_.c_str(), 0700);
    return true;
}

std::optional<std::string> PictureCache::Find(int64_t id) const {
    const std::string idText = IdText(id);
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        const size_t dot = name.find_last_of('.');
        // The match is exact: with idText "42", "42.png" matches, but "420.png" and a name without
        // a dot do not. Which of several matches comes first depends on the directory's order.
        if (dot != std::string::npos && name.compare(0, dot, idText) == 0 && dot == idText.size())
            return entry.path().string();
    }
    return std::nullopt;
}

std::string PictureCache::PathFor(int64_t id, const std::string& extension) const {
    return folder_ + IdText(id) + "." + extension;
}

std::optional<std::string> PictureCache::SaveCopy(const std::string& cached, const std::string& name) const {
    const int from = open(cached.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return std::nullopt;
    struct stat info {};
    if (fstat(from, &info) != 0 || !HasRoomFor(saveFolder_, static_cast<uint64_t>(info.st_size))) {
        VLOG_WARN(kLog, "no room for the picture in %s", saveFolder_.c_str());
        close(from);
        return std::nullopt;
    }
    std::optional<std::string> written;
    // n 0 tries `name` itself, then NumberedName(name, 1) and up. An existing file moves on to the
    // next name, while any other open error or a failed copy stops the search with nothing
    // written.
    for (int n = 0; n < kMaxNumberedNames && !written; ++n) {
        const std::string path = saveFolder_ + (n == 0 ? name : NumberedName(name, n));
        // With O_CREAT, O_EXCL fails rather than replace an existing file, and O_NOFOLLOW refuses
        // a symbolic link as the last component.
        const int to = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (to < 0) {
            if (errno == EEXIST) continue;
            VLOG_WARN(kLog, "the picture cannot be saved as %s: %s", path.c_str(), std::strerror(errno));
            break;
        }
        const bool copied = CopyInto(from, to);
        close(to);
        if (!copied) {
            // A partial copy is deleted so no truncated picture stays under the name.
            unlink(path.c_str());
            VLOG_WARN(kLog, "the picture could not be copied to %s", path.c_str());
            break;
        }
        written = path;
    }
    close(from);
    return written;
}

void PictureCache::Remove() const {
    std::error_code error;
    fs::remove_all(folder_, error);
    if (error) VLOG_WARN(kLog, "the picture cache %s was not removed: %s", folder_.c_str(), error.message().c_str());
}

}  // namespace vantric::projector
