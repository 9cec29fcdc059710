/*
 * Runs at most one file receive at a time, on its own thread. Start marks the receiver as running
 * and launches Receive. Receive opens a one-connection TCP listener and publishes it in transport_
 * under the lock so Stop can close it. It waits for the given phone and receives into the folder,
 * as the owner user when an owner callback is set. On success it records the path and sends the
 * desktop app an OpenFile message. Stop sets stopping_, closes any open transport to wake the
 * thread, waits for it, and then clears stopping_ so a later Start works.
 */
#include "service/core/phone/file_receiver.h"

#include <cstring>

#include "base/log.h"
#include "base/log_limit.h"
#include "base/utf16.h"
#include "platform/net/ipv4.h"
#include "service/core/phone/file_receive.h"
#include "service/core/phone/wifi_network_tcp.h"
#include "service/core/ui/app_messages.h"

namespace vantric::service {

FileReceiver::FileReceiver(FileReceiverOptions options) : options_(std::move(options)) {}

FileReceiver::~FileReceiver() { Stop(); }

bool FileReceiver::Start(uint32_t phoneIpv4) {
    std::lock_guard lock(lock_);
    // Start is refused while a receive runs or a Stop is in progress. running_ is set before the
    // thread starts, so a second Start cannot slip in, and it is reset if the thread fails to
    // start.
    if (running_.load() || stopping_.load()) return false;
    running_.store(true);
    if (thread_.Start("file receive", [this, phoneIpv4] { Receive(phoneIpv4); })) return true;
    running_.store(false);
    return false;
}

std::string FileReceiver::lastPath() const {
    std::lock_guard lock(lock_);
    return lastPath_;
}

int FileReceiver::ReceiveAsOwner(CWifiNetwork_TCP& transport, const std::string& folder, std::string& path) {
    if (!options_.owner) return transport.ReceiveFile(folder, path);
    const std::optional<platform::UserIdentity> owner = options_.owner();
    if (!owner) {
        VLOG_WARN("phone", "no desktop user to receive a file for");
        return kFileWriteFailed;
    }
    // result starts as kFileWriteFailed, and that value is returned whenever the receive inside
    // the lambda does not run.
    int result = kFileWriteFailed;
    const int error = platform::RunAsUser(*owner, [&] { result = transport.ReceiveFile(folder, path); });
    if (error != 0) VLOG_ERROR("phone", "cannot receive as uid %u: %s", owner->uid, std::strerror(error));
    return result;
}

void FileReceiver::Receive(uint32_t phoneIpv4) {
    int error = 0;
    auto transport = CWifiNetwork_TCP::Open(options_.bindAddress, options_.port, 1, error);
    if (transport) {
        {
            std::lock_guard lock(lock_);
            transport_ = transport.get();
        }
        // The folder is read once, before accepting. An empty folder still lets the phone connect;
        // the receive is then skipped with -1 and logged.
        const std::string folder = options_.folder ? options_.folder() : std::string();
        // stopping_ is checked after transport_ is published. A Stop that ran before the publish
        // cannot close this transport, but its flag still prevents the wait.
        if (!stopping_.load() && transport->AcceptFrom(phoneIpv4, options_.acceptTimeoutMs) == 0) {
            transport->client()->SetReceiveTimeout(options_.receiveTimeoutMs);
            std::string path;
            const int result = folder.empty() ? -1 : ReceiveAsOwner(*transport, folder, path);
            if (result == 0) {
                {
                    std::lock_guard lock(lock_);
                    lastPath_ = path;
                }
                SendToApp(options_.pipe, AppMsg::OpenFile, Utf16LeBytes(Utf8ToUtf16(path), true));
            } else if (folder.empty()) {
                VLOG_WARN("phone", "no folder for received files");
            }
        } else {
            VLOG_INFO_LIMITED("phone", "no phone connected to send its file");
        }
        // transport_ is cleared under the lock while the transport still exists; it is destroyed
        // only when the function returns, so Stop never closes a freed object.
        std::lock_guard lock(lock_);
        transport_ = nullptr;
    }
    // Cleared whether or not the listener opened, so Start can run again.
    running_.store(false);
}

void FileReceiver::Stop() {
    {
        std::lock_guard lock(lock_);
        stopping_.store(true);
        if (transport_) transport_->Close();
    }
    thread_.Wait();
    stopping_.store(false);
}

}  // namespace vantric::service
