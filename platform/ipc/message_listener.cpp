/*
 * Creates, runs and removes the listening side of a SEQPACKET unix socket. CreateAt makes the
 * folder and the socket, takes over a stale socket file, opens the file to every user and records
 * its device and inode, so that Close later removes only its own file. Accept then hands out
 * connected MessageSockets whose peer uid passes the shared PeerUidFilter. Shutdown wakes blocked
 * Accept calls, and Close releases the descriptor.
 */
#include "platform/ipc/message_listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/log.h"
#include "base/log_limit.h"
#include "platform/ipc/socket_address.h"

namespace vantric::platform {
namespace {

std::string ErrnoText(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool MakeFolder(const std::string& folder, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder + ": " + ec.message();
        return false;
    }
    return true;
}

// A socket file nobody listens on refuses connections; a live server accepts (or is busy).
bool ServerIsLive(const sockaddr_un& address) {
    // When no probe socket can be made, the server is taken as live, so a file that may still be
    // in use is never removed.
    int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return true;
    const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(probe);
    // EAGAIN from a non-blocking connect means the server's queue of pending clients is full,
    // which still shows a listener is there.
    return rc == 0 || error == EAGAIN;
}

}  // namespace

MessageListener::~MessageListener() { Close(); }

MessageListener::MessageListener(MessageListener&& other) noexcept { *this = std::move(other); }

// Closes whatever this listener held, then takes the other's descriptor, path, file identity and
// filter; the moved-from object keeps fd -1, so its Close removes nothing.
MessageListener& MessageListener::operator=(MessageListener&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        device_ = other.device_;
        inode_ = other.inode_;
        filter_ = std::move(other.filter_);
        other.fd_ = -1;
    }
    return *this;
}

bool MessageListener::Create(std::string_view name, std::shared_ptr<const PeerUidFilter> filter, MessageListener& out,
                             std::string& error, int backlog) {
    return CreateAt(MessageSocketPath(name), std::move(filter), out, error, backlog);
}

bool MessageListener::CreateAt(const std::string& path, std::shared_ptr<const PeerUidFilter> filter,
                               MessageListener& out, std::string& error, int backlog) {
    sockaddr_un address{};
    if (!MakeSocketAddress(path, address)) {
        error = "socket path " + path + " is too long";
        return false;
    }
    if (!MakeFolder(std::filesystem::path(path).parent_path().string(), error)) return false;

    MessageListener listener;
    listener.fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener.fd_ < 0) {
        error = ErrnoText("socket for", path);
        return false;
    }
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    if (::bind(listener.fd_, raw, sizeof address) != 0) {
        // EADDRINUSE means a file already sits at the path; any other bind failure is final.
        if (errno != EADDRINUSE) {
            error = ErrnoText("bind", path);
            return false;
        }
        if (ServerIsLive(address)) {
            error = "another server is live on " + path;
            return false;
        }
        VLOG_INFO("ipc", "replacing the stale socket %s", path.c_str());
        // ENOENT is accepted because the stale file may vanish between the failed bind and the
        // unlink.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = ErrnoText("unlink stale", path);
            return false;
        }
        if (::bind(listener.fd_, raw, sizeof address) != 0) {
            error = ErrnoText("bind", path);
            return false;
        }
    }
    struct stat info {};
    // Mode 0666 lets any user connect; the peer uid check in Accept is what limits access. The
    // file's device and inode are read right after, so Close can recognise this file.
    if (::chmod(path.c_str(), 0666) != 0 || ::stat(path.c_str(), &info) != 0) {
        error = ErrnoText("chmod", path);
        ::unlink(path.c_str());
        return false;
    }
    listener.path_ = path;
    listener.device_ = info.st_dev;
    listener.inode_ = info.st_ino;
    // From here on a failure leaves path_ set, so the listener's destructor unlinks the file when
    // it closes the descriptor.
    if (::listen(listener.fd_, backlog) != 0) {
        error = ErrnoText("listen", path);
        return false;
    }
    // A null filter is replaced by a default one, which allows root and the process's own user.
    listener.filter_ = filter ? std::move(filter) : std::make_shared<PeerUidFilter>();
    out = std::move(listener);
    return true;
}

bool MessageListener::SetAcceptTimeout(std::chrono::milliseconds timeout) {
    timeval value{};
    // Example: 2500 ms gives tv_sec 2 and tv_usec 500000.
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0) return true;
    VLOG_WARN("ipc", "accept time-out on %s: %s", path_.c_str(), std::strerror(errno));
    return false;
}

AcceptResult MessageListener::Accept() {
    AcceptResult result;
    int fd = -1;
    // EINTR and ECONNABORTED (a client gone before it was accepted) are retried instead of
    // reported.
    do {
        fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
    if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            result.status = AcceptStatus::TimedOut;
            return result;
        }
        // A shut-down listening socket reports EINVAL.
        result.status = errno == EINVAL || errno == EBADF ? AcceptStatus::Stopped : AcceptStatus::Error;
        if (result.status == AcceptStatus::Error)
            VLOG_WARN("ipc", "accept on %s: %s", path_.c_str(), std::strerror(errno));
        return result;
    }
    MessageSocket socket(fd);
    // On a refused return the accepted connection closes when socket goes out of scope.
    if (!socket.ReadPeerCredentials(result.peer)) {
        VLOG_WARN_LIMITED("ipc", "no peer credentials on %s: %s", path_.c_str(), std::strerror(errno));
        result.status = AcceptStatus::Refused;
        return result;
    }
    if (!filter_->Allows(result.peer.uid)) {
        VLOG_WARN_LIMITED("ipc", "refused a client of %s: uid %u (pid %d) is not allowed", path_.c_str(),
                          static_cast<unsigned>(result.peer.uid), static_cast<int>(result.peer.pid));
        result.status = AcceptStatus::Refused;
        return result;
    }
    result.status = AcceptStatus::Ok;
    result.socket = std::move(socket);
    return result;
}

void MessageListener::Shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void MessageListener::Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    struct stat info {};
    // The file is unlinked only when its device and inode still match those recorded at creation,
    // so a socket file recreated at the same path by another server is left alone.
    if (::stat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) ::unlink(path_.c_str());
}

}  // namespace vantric::platform
