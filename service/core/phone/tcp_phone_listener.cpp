#include "service/core/phone/tcp_phone_listener.h"

#include <algorithm>
#include <cstring>

#include "common/log.h"

namespace vantric::service {

TcpPhoneListener::TcpPhoneListener(CWifiNetwork_TCP& transport, PhoneMessageRing& ring,
                                   std::function<void()> onMessage)
    : transport_(transport), ring_(ring), onMessage_(std::move(onMessage)) {}

TcpPhoneListener::~TcpPhoneListener() { Stop(); }

void TcpPhoneListener::Start() {
    if (accept_.joinable()) return;
    {
        std::lock_guard lock(lock_);
        stopping_ = false;
    }
    accept_ = std::thread([this] { AcceptThread(); });
}

void TcpPhoneListener::Stop() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        for (auto& c : connections_) c->Shutdown();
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
        std::lock_guard lock(lock_);
        if (stopping_) return;
        if (accepted.error) {
            VLOG_ERROR("phone", "TCP accept failed: %s", std::strerror(accepted.error));
            return;
        }
        auto stream = std::make_shared<PhoneStream>(std::move(accepted.socket), peer.sin_addr.s_addr);
        if (connections_.size() >= kMaxConnections) {
            // The oldest connection's own thread closes it once its read wakes up.
            connections_.front()->Shutdown();
            connections_.pop_front();
        }
        connections_.push_back(stream);
        ++runningClients_;
        std::thread([this, stream] { ClientThread(stream); }).detach();
    }
}

void TcpPhoneListener::ClientThread(std::shared_ptr<PhoneStream> stream) {
    uint8_t buffer[kPhoneMessageLimit];
    for (;;) {
        uint32_t length = 0;
        if (stream->ReadFrame(buffer, sizeof(buffer), length) != 0) break;
        if (length == 0) continue;  // an empty frame carries nothing
        if (ring_.Push(TransportKind::Tcp, nullptr, buffer, length, stream) && onMessage_) onMessage_();
    }
    stream->Shutdown();
    std::lock_guard lock(lock_);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), stream), connections_.end());
    stream.reset();
    --runningClients_;
    clientsDone_.notify_all();
}

}  // namespace vantric::service
