/*
 * Sends sd_notify status lines as one datagram to the socket named by NOTIFY_SOCKET. Each notice
 * opens a fresh socket and closes it after the send. Without a socket name, every notice counts as
 * delivered.
 */
#include "platform/service/service_notifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

namespace vantric::platform {

ServiceNotifier::ServiceNotifier() {
    if (const char* name = std::getenv("NOTIFY_SOCKET"); name && *name) socketName_ = name;
}

bool ServiceNotifier::Notify(std::string_view lines) const {
    if (socketName_.empty()) return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The name must leave room for a terminating zero byte in sun_path, so a name as long as
    // sun_path itself is rejected.
    if (socketName_.size() >= sizeof addr.sun_path) {
        VLOG_ERROR("service", "NOTIFY_SOCKET is too long");
        return false;
    }
    std::memcpy(addr.sun_path, socketName_.data(), socketName_.size());
    // A leading '@' marks an abstract socket, whose address starts with a zero byte; the length
    // below counts only the name's bytes, with no terminator, as abstract addresses require.
    if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketName_.size());
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        VLOG_ERROR("service", "cannot make the notify socket: %s", std::strerror(errno));
        return false;
    }
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; errno is saved before close can
    // change it.
    const ssize_t sent = sendto(fd, lines.data(), lines.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len);
    const int e = errno;
    close(fd);
    // A partial send also counts as undelivered.
    if (sent != static_cast<ssize_t>(lines.size())) {
        VLOG_WARN("service", "status notice not delivered: %s", std::strerror(e));
        return false;
    }
    return true;
}

}  // namespace vantric::platform
