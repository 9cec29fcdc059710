#include "tests/support/loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <set>

namespace vantric::test {
namespace {

bool BindsLoopback(int type, uint16_t port, uint16_t* bound = nullptr) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (ok && bound) {
        socklen_t length = sizeof addr;
        ok = getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
        *bound = ntohs(addr.sin_port);
    }
    close(fd);
    return ok;
}

}  // namespace

bool PortIsFree(uint16_t port) { return BindsLoopback(SOCK_DGRAM, port) && BindsLoopback(SOCK_STREAM, port); }

uint16_t FreePort() {
    // The kernel may give the same ephemeral port to two binds in a row once the first socket
    // is closed: a port handed out before is never handed out again by this process.
    static std::mutex lock;
    static std::set<uint16_t> handedOut;
    for (;;) {
        uint16_t port = 0;
        if (!BindsLoopback(SOCK_DGRAM, 0, &port) || !PortIsFree(port)) continue;
        std::lock_guard guard(lock);
        if (handedOut.insert(port).second) return port;
    }
}

}  // namespace vantric::test
