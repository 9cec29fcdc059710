// Changes of the entries of one folder that may not exist yet, or may be removed and made
// again (a package update, a clean of temporary files): while the folder is missing, its
// nearest existing parent is watched, and the watch moves back onto the folder as soon as
// it is there again.
#pragma once

#include <string>
#include <string_view>

namespace vantric::platform {

class FolderWatch {
public:
    explicit FolderWatch(std::string folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Readable when something may have changed; -1 when nothing can be watched (logged).
    int fd() const { return fd_; }
    // Takes the pending notices. True when the entry `name` of the folder may have changed:
    // it was written, renamed onto, removed or renamed away, or the folder itself came, went
    // or was replaced (or notices were lost).
    bool TakeChanges(std::string_view name);
    // Whether the folder itself is watched now (not one of its parents).
    bool WatchesFolder() const { return wd_ >= 0 && watched_ == folder_; }

private:
    // Moves the watch onto the folder, or onto its nearest existing parent; true when it
    // moved onto the folder.
    bool Arm();
    void Disarm();

    const std::string folder_;
    int fd_ = -1;
    int wd_ = -1;
    std::string watched_;  // the folder or the parent whose watch is wd_
};

}  // namespace vantric::platform
