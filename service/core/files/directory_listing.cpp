/*
 * Builds FileEntry lists. ListRoots joins the mount-table roots with the known folders that stat
 * finds, and ListFolder walks one directory through its descriptor with readdir, stating each name
 * relative to that descriptor.
 */
#include "service/core/files/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/utf16.h"
#include "service/core/files/mount_roots.h"

namespace vantric::service {

std::vector<FileEntry> ListRoots(const std::string& mountTable, const std::vector<std::u16string>& knownFolders,
                                 bool forPeer) {
    std::vector<FileEntry> entries;
    for (const MountRoot& root : ReadMountRoots(mountTable)) entries.push_back(DriveEntry(root));
    for (const std::u16string& folder : knownFolders) {
        const std::string path = Utf16ToUtf8(folder);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) continue;
        // access with W_OK decides the read-only bit.
        FileEntry entry = EntryFromStatus(path, st, access(path.c_str(), W_OK) == 0);
        // The times of known folders are zeroed, and the name is the full folder path rather than
        // its last component.
        entry.created = entry.accessed = entry.modified = 0;
        if (forPeer) entry.attributes &= ~kAttributeHidden;
        entry.name = folder;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<FileEntry> ListFolder(const std::string& localPath) {
    std::vector<FileEntry> entries;
    const int folder = open(localPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return entries;
    // On success fdopendir takes over the descriptor, so only the failure path closes it; closedir
    // releases both.
    DIR* dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return entries;
    }
    while (const dirent* found = readdir(dir)) {
        struct stat st {};
        // A link shows what it points to; a dangling one shows itself.
        if (fstatat(folder, found->d_name, &st, 0) != 0 &&
            fstatat(folder, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // AT_EACCESS checks with the effective user and group IDs.
        const bool writable = faccessat(folder, found->d_name, W_OK, AT_EACCESS) == 0;
        entries.push_back(EntryFromStatus(found->d_name, st, writable));
    }
    closedir(dir);
    return entries;
}

}  // namespace vantric::service
