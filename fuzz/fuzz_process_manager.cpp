// The process manager's commands over a real loopback connection: each input is what one
// phone sends before it hangs up. There is no desktop session, so listings fail and no
// process is ended; the commands and their fields are read all the same.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/log.h"
#include "platform/net/ipv4.h"
#include "service/core/processes/process_manager.h"

using namespace vantric;
using namespace vantric::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ProcessManager& manager = *[] {
        SetLogLevel(LogLevel::Off);
        ProcessManagerConfig config;
        config.bindAddress = "127.0.0.1";
        config.port = 0;
        config.sessionUid = [] { return std::optional<uid_t>(); };
        config.isKnownPhone = [](uint32_t) { return true; };
        config.applicationFolders = {};
        return new ProcessManager(config);
    }();
    if (!manager.Start()) std::abort();
    platform::Ipv4Address address{};
    platform::MakeIpv4Address("127.0.0.1", manager.Port(), address);
    platform::SocketResult phone = platform::ConnectTcp(address);
    if (phone.error) std::abort();
    if (size > 0 && platform::SendAll(phone.socket.fd(), data, size) != 0) return 0;
    ::shutdown(phone.socket.fd(), SHUT_WR);
    // Every answer, until the manager closes the connection.
    platform::SetReceiveTimeout(phone.socket.fd(), 10000);
    uint8_t answer[4096];
    while (::recv(phone.socket.fd(), answer, sizeof answer, 0) > 0) {
    }
    return 0;
}
