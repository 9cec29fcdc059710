// Socket addresses of message sockets (internal to the ipc layer).
#pragma once

#include <sys/un.h>

#include <string>

namespace vantric::platform {

// Fills a unix socket address for path; false when the path does not fit.
bool MakeSocketAddress(const std::string& path, sockaddr_un& address);

}  // namespace vantric::platform
