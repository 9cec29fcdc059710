#include "service/core/games/disk_space.h"

#include <sys/statvfs.h>

namespace vantric::service {

std::optional<uint64_t> FreeBytes(const std::string& path) {
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

std::string DescribeBytes(uint64_t bytes) {
    constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    // Whole larger units stay exact ("16 GiB"); others are rounded up once four digits are passed.
    while ((bytes >= 10240 || (bytes >= 1024 && bytes % 1024 == 0)) && unit + 1 < std::size(kUnits)) {
        bytes = (bytes + 1023) / 1024;
        ++unit;
    }
    return std::to_string(bytes) + " " + kUnits[unit];
}

}  // namespace vantric::service
