// The one-shot file receiver started by a phone's SendFile: a listener on the session port
// that takes one connection from that phone (within a time limit), receives one file into
// the picture folder and asks the desktop app to open it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/process/user_identity.h"
#include "platform/sync/solo_thread.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::service {

class CWifiNetwork_TCP;

struct FileReceiverOptions {
    std::string bindAddress;
    uint16_t port = 0;
    std::function<std::string()> folder;  // where the file goes (UTF-8); empty refuses
    // The user whose rights the file is written with (the desktop user); none refuses the
    // file. Unset, it is written with this process's rights.
    std::function<std::optional<platform::UserIdentity>()> owner;
    PipeEndpoint* pipe = nullptr;
    int acceptTimeoutMs = 30000;
    int receiveTimeoutMs = 30000;  // the longest pause within a transfer
};

class FileReceiver {
public:
    explicit FileReceiver(FileReceiverOptions options);
    ~FileReceiver();
    FileReceiver(const FileReceiver&) = delete;
    FileReceiver& operator=(const FileReceiver&) = delete;

    // Starts a receive for the phone at phoneIpv4 (network order; 0 takes any) unless one
    // is running. False when one was running.
    bool Start(uint32_t phoneIpv4);
    bool running() const { return running_.load(); }
    // The path of the last file received (tests and logs).
    std::string lastPath() const;
    void Stop();

private:
    void Receive(uint32_t phoneIpv4);
    int ReceiveAsOwner(CWifiNetwork_TCP& transport, const std::string& folder, std::string& path);

    const FileReceiverOptions options_;
    mutable std::mutex lock_;
    platform::SoloThread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    CWifiNetwork_TCP* transport_ = nullptr;  // under lock_, while the thread uses it
    std::string lastPath_;
};

}  // namespace vantric::service
