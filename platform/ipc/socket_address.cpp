/*
 * Builds filesystem unix socket addresses for the ipc layer.
 */
#include "platform/ipc/socket_address.h"

#include <sys/socket.h>

#include <cstring>

namespace vantric::platform {

bool MakeSocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The >= keeps room for the null terminator that memcpy copies along with the path.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace vantric::platform
