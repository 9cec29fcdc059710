// The free space a download or an extraction is held to, and sizes in words for the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantric::service {

// The bytes an unprivileged user may still write on the file system that holds path;
// nothing when it cannot be read.
std::optional<uint64_t> FreeBytes(const std::string& path);

// The size in words, as "16 GiB" or "782 KiB" (rounded up).
std::string DescribeBytes(uint64_t bytes);

}  // namespace vantric::service
