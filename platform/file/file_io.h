// Writes to files and other descriptors that take plain write() calls.
#pragma once

#include <cstddef>

namespace vantric::platform {

// Writes every byte to any descriptor, a file's too; 0, EIO when nothing more could be written,
// or errno.
int WriteAll(int fd, const void* data, size_t length);

}  // namespace vantric::platform
