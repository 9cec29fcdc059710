#include "tests/service/sessions/session_test_support.h"

#include <arpa/inet.h>

#include <chrono>
#include <thread>

#include "tests/support/loopback_ports.h"

namespace vantric::test {

uint32_t Ipv4Of(const std::string& address) {
    in_addr a{};
    inet_pton(AF_INET, address.c_str(), &a);
    return a.s_addr;
}

SessionFixture::SessionFixture(PipeEndpoint* pipe) {
    files.user = UnprivilegedUser();
    port = FreePort();
    service::PhoneSessionParts parts;
    parts.input = &sinks;
    parts.files = &files;
    parts.pipe = pipe;
    parts.acceptTimeoutMs = 10000;
    host = std::make_unique<service::PhoneSessionHost>(parts);
    sinks.host = host.get();
    sessions = std::make_unique<service::PhoneSessions>(sinks, "127.0.0.1", port, nullptr, nullptr, nullptr);
}

SessionFixture::~SessionFixture() {
    sessions->Stop();
    sessions.reset();
    host.reset();
}

platform::SocketHandle SessionFixture::OpenAndConnect(bool presentation, uint32_t width, const std::string& from) {
    if (!sessions->OpenTcp(presentation, width, Ipv4Of("127.0.0.2"))) return {};
    return ConnectFrom(from, port);
}

bool SessionFixture::WaitClosed(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sessions->tcpSessionOpen()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace vantric::test
