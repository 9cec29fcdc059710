#include "platform/session/folder_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"

namespace vantric::platform {
namespace {

constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
constexpr uint32_t kEntryEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
// In a parent, anything made may be the next step towards the folder.
constexpr uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO;
// Folders that keep vanishing between the look and the watch are looked at this often.
constexpr int kArmAttempts = 64;

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder when it exists, else its nearest existing parent.
std::string NearestExisting(const std::string& folder) {
    std::string path = folder;
    while (!IsFolder(path) && path != "/" && path != ".") path = Parent(path);
    return path;
}

}  // namespace

FolderWatch::FolderWatch(std::string folder) : folder_(std::move(folder)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        VLOG_WARN("session", "changes in %s are not watched: %s", folder_.c_str(), std::strerror(errno));
        return;
    }
    Arm();
    if (wd_ >= 0 && !WatchesFolder())
        VLOG_INFO("session", "%s does not exist yet; %s is watched until it comes", folder_.c_str(), watched_.c_str());
}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) close(fd_);
}

void FolderWatch::Disarm() {
    if (wd_ >= 0) inotify_rm_watch(fd_, wd_);
    wd_ = -1;
    watched_.clear();
}

bool FolderWatch::Arm() {
    for (int attempt = 0; attempt < kArmAttempts; ++attempt) {
        const std::string target = NearestExisting(folder_);
        if (wd_ >= 0 && target == watched_) return false;
        const bool wasOnFolder = WatchesFolder();
        Disarm();
        const uint32_t events = (target == folder_ ? kEntryEvents : kParentEvents) | kSelfEvents | IN_ONLYDIR;
        wd_ = inotify_add_watch(fd_, target.c_str(), events);
        if (wd_ < 0) {
            if (errno == ENOENT || errno == ENOTDIR) continue;  // gone again: look again
            VLOG_WARN("session", "changes in %s are not watched: %s", target.c_str(), std::strerror(errno));
            return false;
        }
        watched_ = target;
        // Made between the look and the watch: the watch moves on at the next look.
        if (NearestExisting(folder_) == target) return WatchesFolder() && !wasOnFolder;
    }
    VLOG_WARN("session", "%s keeps coming and going; its changes are looked for at the next notice", folder_.c_str());
    return false;
}

bool FolderWatch::TakeChanges(std::string_view name) {
    if (fd_ < 0) return false;
    alignas(inotify_event) char events[4096];
    bool changed = false;
    bool moved = false;
    ssize_t length = 0;
    while ((length = read(fd_, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                changed = moved = true;
            } else if (event->wd != wd_) {
                continue;  // a watch given up already
            } else if (event->mask & kSelfEvents) {
                // Gone or replaced: whatever the folder held went with it.
                changed = changed || WatchesFolder();
                moved = true;
                Disarm();
            } else if (!WatchesFolder()) {
                moved = true;
            } else if (event->len > 0 && name == event->name) {
                changed = true;
            }
        }
    }
    // The folder came back: its entries may be new.
    if (moved && Arm()) changed = true;
    return changed;
}

}  // namespace vantric::platform
