// A phone stream whose far side sent the given bytes and closed: reads return them, then
// the end of the connection; answers fail as toward a phone that hung up.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/net/socket_handle.h"
#include "service/core/phone/phone_stream.h"

namespace vantric::service {

inline std::shared_ptr<PhoneStream> StreamOfBytes(const uint8_t* data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    // Inputs stay far below the socket buffer, so one send takes them whole.
    if (size > 0 && send(fds[0], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) std::abort();
    close(fds[0]);
    return std::make_shared<PhoneStream>(platform::SocketHandle(fds[1]));
}

}  // namespace vantric::service
