// The process manager a phone starts with PhoneMsg::StartProcessManager: a TCP listener
// that serves one client at a time with List (0) and Terminate (1), and closes when that
// client leaves, until the phone starts it again. A phone is not authenticated, so only
// phones that said hello are served, and only the processes of the desktop session's user
// are listed and ended, with that user's rights. A phone connects again only once it gave
// its old connection up, so a new connection replaces the one being served.
//
// Threads: each start makes an accept thread, which makes the client thread for the client
// it serves, and ends and joins it when a newer one replaces it. The client thread shuts the
// listener when its client leaves; the accept thread then ends. Start and Stop (any thread)
// join and free what an earlier start left.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/core/phone/phone_stream.h"
#include "service/core/phone/served_phone.h"
#include "service/core/phone/wifi_network_tcp.h"
#include "service/core/processes/process_list.h"

namespace vantric::service {

struct ProcessManagerConfig {
    std::string bindAddress = "0.0.0.0";
    uint16_t port = 28453;
    // The user of the desktop session; while there is none, every listing fails.
    std::function<std::optional<uid_t>()> sessionUid;
    // Whether an IPv4 address (network order) is a phone's that said hello; unset serves none.
    std::function<bool(uint32_t ipv4)> isKnownPhone;
    // Where the desktop entries that name the listed programs are.
    std::vector<std::string> applicationFolders = kSystemApplicationFolders;

    // The runtime configuration's address and port.
    static ProcessManagerConfig FromConfig(std::function<std::optional<uid_t>()> sessionUid,
                                           std::function<bool(uint32_t)> isKnownPhone);
};

class ProcessManager {
public:
    explicit ProcessManager(ProcessManagerConfig config);
    ~ProcessManager();
    ProcessManager(const ProcessManager&) = delete;
    ProcessManager& operator=(const ProcessManager&) = delete;

    // Opens the listener unless one is open. False when it cannot listen.
    bool Start();
    // Closes the listener and the client and joins their threads.
    void Stop();
    // The bound port while listening, else 0.
    uint16_t Port() const;

private:
    struct Run {
        std::unique_ptr<CWifiNetwork_TCP> transport;
        std::thread acceptThread;
        std::atomic<bool> listening{true};
        ServedPhone served;
    };
    void AcceptThread(Run& run);
    void Serve(Run& run, const std::shared_ptr<PhoneStream>& stream);
    // Joins and frees the last run; the caller holds lock_.
    void EndRun();

    const ProcessManagerConfig config_;
    mutable std::mutex lock_;
    std::unique_ptr<Run> run_;
};

}  // namespace vantric::service
