// The ICE sockets of an open link take large receive buffers: a key frame's burst must not
// overflow them while the receiving thread waits for a CPU.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "link_fixture.h"
#include "peer_link.h"

namespace vantric::channel::test {
namespace {

// SO_RCVBUF of every UDP socket of this process bound to 127.0.0.1 (the links' ICE sockets).
std::vector<int> LoopbackUdpReceiveBuffers() {
    std::vector<int> sizes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        int type = 0;
        socklen_t length = sizeof(type);
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM) continue;
        sockaddr_in address{};
        socklen_t addressLength = sizeof(address);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
            address.sin_family != AF_INET || address.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            continue;
        int size = 0;
        length = sizeof(size);
        if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0) sizes.push_back(size);
    }
    return sizes;
}

TEST_F(LinkTest, AnOpenLinksIceSocketsHaveLargeReceiveBuffers) {
    StartEngineSide(0, LoopbackOptions());
    StartEngineSide(1, LoopbackOptions());
    api_[0].createCaller();
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));

    // The kernel grants at most rmem_max and reports twice what it granted.
    long rmemMax = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> rmemMax;
    ASSERT_GT(rmemMax, 0);
    const int expected = static_cast<int>(2 * std::min<long>(kSocketReceiveBuffer, rmemMax));
    const std::vector<int> sizes = LoopbackUdpReceiveBuffers();
    // Each side's transport socket; the sockets of candidates that no transport uses keep theirs.
    EXPECT_GE(std::count_if(sizes.begin(), sizes.end(), [&](int size) { return size >= expected; }), 2);
}

}  // namespace
}  // namespace vantric::channel::test
