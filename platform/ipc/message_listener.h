// The server end of a message socket: `<runtime>/pipe/<name>`, mode 0666, with the peer's
// user id checked at every accept.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ipc/message_socket.h"
#include "platform/ipc/peer_uid_filter.h"

namespace vantric::platform {

enum class AcceptStatus {
    Ok,
    Refused,   // a peer whose user id is not allowed; its connection was closed
    Stopped,   // Shutdown was called
    Error,     // a transient failure (for example out of descriptors)
    TimedOut,  // no client within the accept time-out (SetAcceptTimeout)
};

struct AcceptResult {
    AcceptStatus status = AcceptStatus::Error;
    MessageSocket socket;
    PeerCredentials peer;
};

class MessageListener {
public:
    MessageListener() = default;
    ~MessageListener();
    MessageListener(MessageListener&& other) noexcept;
    MessageListener& operator=(MessageListener&& other) noexcept;
    MessageListener(const MessageListener&) = delete;
    MessageListener& operator=(const MessageListener&) = delete;

    // Binds `name`, creating the folder. A socket file left by a dead server is replaced;
    // when a live server answers on it, fails with a message in `error`.
    static bool Create(std::string_view name, std::shared_ptr<const PeerUidFilter> filter, MessageListener& out,
                       std::string& error, int backlog = 4096);
    // The same for the socket file at `path`.
    static bool CreateAt(const std::string& path, std::shared_ptr<const PeerUidFilter> filter, MessageListener& out,
                         std::string& error, int backlog = 4096);

    bool valid() const { return fd_ >= 0; }

    // Makes Accept give up with TimedOut after `timeout` without a client (every thread's
    // Accept on this listener); zero waits without end.
    bool SetAcceptTimeout(std::chrono::milliseconds timeout);

    // Blocks for the next allowed client. Several threads may accept at once: each client
    // wakes one of them.
    AcceptResult Accept();
    // Wakes a blocked Accept (any thread); later accepts return Stopped.
    void Shutdown();
    // Closes the socket and removes its file when the file is still this listener's.
    void Close();

private:
    int fd_ = -1;
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::shared_ptr<const PeerUidFilter> filter_;
};

}  // namespace vantric::platform
