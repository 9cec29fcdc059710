/*
 * Turns a mount table into the drive entries of a listing. ReadMountRoots walks the table with
 * getmntent_r, drops pseudo file systems and the kernel and system trees, and keeps one entry per
 * mount point. DriveTypeOf maps each root's file-system type, and for FAT and NTFS types also its
 * path, to a drive type. DriveEntry adds free and total space from statvfs and the path as UTF-16.
 */
#include "service/core/files/mount_roots.h"

#include <mntent.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/log.h"
#include "base/utf16.h"

namespace vantric::service {
namespace {

// Mounts of these file-system types are never listed as drives, whatever their mount point.
constexpr std::array<std::string_view, 24> kPseudoTypes = {
    "proc",       "sysfs",    "cgroup", "cgroup2",    "devpts",    "mqueue",    "debugfs",         "tracefs",
    "securityfs", "pstore",   "bpf",    "configfs",   "fusectl",   "hugetlbfs", "autofs",          "binfmt_misc",
    "devtmpfs",   "efivarfs", "nsfs",   "rpc_pipefs", "selinuxfs", "ramfs",     "fuse.gvfsd-fuse", "fuse.portal"};

// True when path is folder itself or lies below it at a component boundary: "/run/user" is under
// "/run", "/runner" is not.
bool Under(std::string_view path, std::string_view folder) {
    return path == folder ||
           (path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '/');
}

bool SystemTree(std::string_view path) {
    // This must come before the /run test, which would otherwise match it, so mounts under
    // /run/media stay listed.
    if (Under(path, "/run/media")) return false;
    return Under(path, "/proc") || Under(path, "/sys") || Under(path, "/dev") || Under(path, "/run");
}

bool RemovableTree(std::string_view path) {
    return Under(path, "/media") || Under(path, "/run/media") || Under(path, "/mnt");
}

}  // namespace

std::vector<MountRoot> ReadMountRoots(const std::string& mountTable) {
    std::vector<MountRoot> roots;
    FILE* table = setmntent(mountTable.c_str(), "r");
    // An unreadable table gives an empty list, not an error.
    if (!table) {
        VLOG_WARN("files", "cannot read the mount table %s", mountTable.c_str());
        return roots;
    }
    mntent entry{};
    char buffer[4096];
    while (getmntent_r(table, &entry, buffer, sizeof buffer)) {
        const std::string_view type = entry.mnt_type;
        const std::string_view path = entry.mnt_dir;
        if (std::find(kPseudoTypes.begin(), kPseudoTypes.end(), type) != kPseudoTypes.end()) continue;
        if (path.empty() || path[0] != '/' || SystemTree(path)) continue;
        // A mount point that appears more than once is listed once, with the type of its first
        // entry in the table.
        const bool known = std::any_of(roots.begin(), roots.end(), [&](const MountRoot& r) { return r.path == path; });
        if (!known) roots.push_back({std::string(path), std::string(type)});
    }
    endmntent(table);
    return roots;
}

DriveType DriveTypeOf(const MountRoot& root) {
    const std::string_view type = root.fsType;
    if (type == "iso9660" || type == "udf") return DriveType::CdRom;
    if (type == "tmpfs") return DriveType::RamDisk;
    if (type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "sshfs" ||
        type == "fuse.sshfs" || type == "9p")
        return DriveType::Remote;
    // These types count as removable only on the usual removable mount trees; a vfat mounted at
    // /boot/efi falls through to Fixed.
    if ((type == "vfat" || type == "exfat" || type == "ntfs" || type == "ntfs3" || type == "fuseblk") &&
        RemovableTree(root.path))
        return DriveType::Removable;
    return DriveType::Fixed;
}

FileEntry DriveEntry(const MountRoot& root) {
    FileEntry entry;
    entry.kind = FileEntryKind::Drive;
    entry.attributes = static_cast<uint32_t>(DriveTypeOf(root));
    struct statvfs st {};
    if (statvfs(root.path.c_str(), &st) == 0) {
        constexpr uint64_t kMiB = 1024 * 1024;
        // Free space counts the blocks available to unprivileged users; for example, 262144 blocks
        // of 4096 bytes give 1024 MiB. When statvfs fails, both sizes keep their defaults.
        entry.sizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(st.f_bavail) * st.f_frsize / kMiB);
        entry.sizeLow = static_cast<uint32_t>(static_cast<uint64_t>(st.f_blocks) * st.f_frsize / kMiB);
    }
    entry.name = Utf8ToUtf16(root.path);
    return entry;
}

}  // namespace vantric::service
