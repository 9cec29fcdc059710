#include "service/core/phone/tcp_phone_listener.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/log.h"
#include "base/log_limit.h"
#include "platform/sync/named_thread.h"

namespace vantric::service {
namespace {

constexpr int kAcceptRetryMs = 100;

// Accept errors that pass once descriptors, memory or the peer's half-open connection are
// gone.
bool IsTransientAcceptError(int error) {
    switch (error) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ECONNABORTED:
        case EPROTO:
        case EINTR:
        case EPERM: return true;
        default: return false;
    }
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TcpPhoneListener::TcpPhoneListener(CWifiNetwork_TCP& transport, PhoneMessageRing& ring, std::function<void()> onMessage,
                                   std::function<bool(uint32_t)> isKnownPhone)
    : transport_(transport), ring_(ring), onMessage_(std::move(onMessage)), isKnownPhone_(std::move(isKnownPhone)) {}

TcpPhoneListener::~TcpPhoneListener() { Stop(); }

void TcpPhoneListener::Start() {
    if (accept_.joinable()) return;
    {
        std::lock_guard lock(lock_);
        stopping_ = false;
    }
    accept_ = platform::StartThread("phone accept", [this] { AcceptThread(); });
}

void TcpPhoneListener::Stop() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        for (auto& c : connections_) c->stream->Shutdown();
    }
    transport_.Close();
    if (accept_.joinable()) accept_.join();
    std::unique_lock lock(lock_);
    clientsDone_.wait(lock, [this] { return runningClients_ == 0; });
}

size_t TcpPhoneListener::ConnectionCount() const {
    std::lock_guard lock(lock_);
    return connections_.size();
}

void TcpPhoneListener::AcceptThread() {
    for (;;) {
        platform::Ipv4Address peer{};
        auto accepted = transport_.AcceptRaw(&peer);
        std::unique_lock lock(lock_);
        if (stopping_) return;
        if (accepted.error) {
            if (!IsTransientAcceptError(accepted.error)) {
                VLOG_ERROR("phone", "TCP accept failed: %s", std::strerror(accepted.error));
                return;
            }
            // Out of descriptors or memory: try again once some are free.
            VLOG_WARN_LIMITED("phone", "TCP accept failed: %s; trying again", std::strerror(accepted.error));
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptRetryMs));
            continue;
        }
        auto link = std::make_shared<Link>();
        link->stream = std::make_shared<PhoneStream>(std::move(accepted.socket), peer.sin_addr.s_addr);
        // When every listed connection has sent a message, the new one waits as a sixth
        // until its own first message pushes one out.
        EvictOwnOldestLocked(link->stream->peerIpv4());
        if (connections_.size() >= kMaxConnections) EvictSilentLocked();
        connections_.push_back(link);
        ++runningClients_;
        if (!platform::StartDetachedThread("phone tcp", [this, link] { ClientThread(link); })) {
            connections_.pop_back();  // the connection closes with link
            --runningClients_;
        }
    }
}

void TcpPhoneListener::EvictLocked(const std::shared_ptr<Link>& link) {
    // Its own thread closes it once its read wakes up.
    link->stream->Shutdown();
    connections_.erase(std::find(connections_.begin(), connections_.end(), link));
}

void TcpPhoneListener::EvictSilentLocked() {
    const auto silent =
        std::find_if(connections_.begin(), connections_.end(), [](const auto& c) { return !c->sentMessage; });
    if (silent != connections_.end()) EvictLocked(*silent);
}

void TcpPhoneListener::EvictOwnOldestLocked(uint32_t address) {
    const auto ofAddress = [&] {
        return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                 [&](const auto& c) { return c->stream->peerIpv4() == address; }));
    };
    while (ofAddress() >= kMaxConnectionsPerAddress) {
        EvictLocked(*std::find_if(connections_.begin(), connections_.end(),
                                  [&](const auto& c) { return c->stream->peerIpv4() == address; }));
    }
}

void TcpPhoneListener::MessageRead(const std::shared_ptr<Link>& link) {
    {
        std::lock_guard lock(lock_);
        if (link->carriesPhone) return;
    }
    const bool known = isKnownPhone_ && isKnownPhone_(link->stream->peerIpv4());
    std::lock_guard lock(lock_);
    if (known) link->carriesPhone = true;
}

void TcpPhoneListener::FirstMessage(const std::shared_ptr<Link>& link) {
    std::lock_guard lock(lock_);
    link->sentMessage = true;
    // A link already pushed out pushes out nobody.
    if (connections_.size() <= kMaxConnections ||
        std::find(connections_.begin(), connections_.end(), link) == connections_.end())
        return;
    // A connection that has sent nothing makes way first, else the one whose last message is
    // the oldest (lastMessageMs stays 0 until a first message). One that carries a phone's
    // messages makes way only for another that does; with none to push out, the new one goes.
    std::shared_ptr<Link> quietest;
    for (const auto& c : connections_) {
        if (c == link || (c->carriesPhone && !link->carriesPhone)) continue;
        if (!quietest || c->lastMessageMs.load() < quietest->lastMessageMs.load()) quietest = c;
    }
    EvictLocked(quietest ? quietest : link);
}

void TcpPhoneListener::ClientThread(std::shared_ptr<Link> link) {
    const std::shared_ptr<PhoneStream>& stream = link->stream;
    uint8_t buffer[kPhoneMessageLimit];
    bool sentMessage = false;
    for (;;) {
        uint32_t length = 0;
        // A frame of no bytes is no phone's: it ends the link.
        if (stream->ReadFrame(buffer, sizeof(buffer), length) != 0 || length == 0) break;
        link->lastMessageMs.store(NowMs());
        MessageRead(link);
        if (!sentMessage) {
            sentMessage = true;
            FirstMessage(link);
        }
        if (ring_.Push(TransportKind::Tcp, nullptr, buffer, length, stream) && onMessage_) onMessage_();
    }
    stream->Shutdown();
    std::lock_guard lock(lock_);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), link), connections_.end());
    link.reset();
    --runningClients_;
    clientsDone_.notify_all();
}

}  // namespace vantric::service
