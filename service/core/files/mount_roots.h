// The "drives" of a listing: the mount points of real file systems, read from a mount
// table (/proc/self/mounts), with a drive type from the file-system type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/core/files/file_entry.h"

namespace vantric::service {

inline constexpr char kSystemMountTable[] = "/proc/self/mounts";

// The drive types a listing reports.
enum class DriveType : uint32_t { Unknown = 0, Removable = 2, Fixed = 3, Remote = 4, CdRom = 5, RamDisk = 6 };

struct MountRoot {
    std::string path;
    std::string fsType;
};

// The mount points of the table that hold files a user works with: pseudo file systems and
// the kernel's and system's own trees (/proc, /sys, /dev, /run but /run/media) are left
// out, and each mount point is listed once.
std::vector<MountRoot> ReadMountRoots(const std::string& mountTable);

DriveType DriveTypeOf(const MountRoot& root);

// A kind-1 entry: drive type, free and total MiB (0 when they cannot be read), the path.
FileEntry DriveEntry(const MountRoot& root);

}  // namespace vantric::service
