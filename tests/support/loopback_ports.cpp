#include "tests/support/loopback_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

namespace vantric::test {
namespace {

// Ports are taken from a range below the kernel's ephemeral range, where no outgoing
// connection of another program lands between the check and the test's own bind, and below
// the system's own default ports (27679 and up), which some tests and a running host use.
constexpr uint16_t kLowestPort = 10000;
constexpr uint16_t kHighestPort = 26999;
// Each port handed out is held through a lock file until the process ends, so that test
// processes running side by side never hand out the same one.
constexpr const char* kReservations = "/tmp/vantric-test-ports";

bool BindsLoopback(int type, uint16_t port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// One past the last port to hand out: the kernel's ephemeral range may start lower.
uint16_t PortsEnd() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0;
    if (!(range >> low) || low > kHighestPort) return kHighestPort + 1;
    return static_cast<uint16_t>(std::max<unsigned>(low, kLowestPort + 1000));
}

// Holds `port` for this process; false when another process (or this one) holds it.
bool Reserve(uint16_t port) {
    mkdir(kReservations, 01777);
    chmod(kReservations, 01777);
    const std::string path = std::string(kReservations) + "/" + std::to_string(port);
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;  // the descriptor stays open, and the lock held, until the process ends
}

}  // namespace

bool PortIsFree(uint16_t port) { return BindsLoopback(SOCK_DGRAM, port) && BindsLoopback(SOCK_STREAM, port); }

uint16_t FreePort() {
    static std::mutex lock;
    static std::mt19937 random{std::random_device{}()};
    std::lock_guard guard(lock);
    const uint16_t span = PortsEnd() - kLowestPort;
    const uint16_t start = static_cast<uint16_t>(random() % span);
    for (uint16_t i = 0; i < span; ++i) {
        const auto port = static_cast<uint16_t>(kLowestPort + (start + i) % span);
        if (PortIsFree(port) && Reserve(port)) return port;
    }
    return 0;
}

}  // namespace vantric::test
