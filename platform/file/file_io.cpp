/*
 * Writes a whole buffer with repeated write() calls, resuming after partial writes and interrupted
 * calls.
 */
#include "platform/file/file_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vantric::platform {

int WriteAll(int fd, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that reports zero bytes would loop forever here, so it ends the call with EIO.
        if (n == 0) return EIO;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace vantric::platform
