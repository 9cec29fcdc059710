// A phone's own stream connection seen as a transport, so that parts answering through a
// CNetwork reach a TCP phone on its connection.
#pragma once

#include <memory>

#include "service/core/phone/network.h"
#include "service/core/phone/phone_stream.h"

namespace vantric::service {

class PhoneStreamNetwork : public CNetwork {
public:
    PhoneStreamNetwork(std::shared_ptr<PhoneStream> stream, TransportKind kind)
        : stream_(std::move(stream)), kind_(kind) {}

    int SendCounted(const void* buffer, uint32_t length, uint32_t& sent) override {
        const int n = stream_->SendOnce(buffer, length);
        sent = n > 0 ? static_cast<uint32_t>(n) : 0;
        return n;
    }
    int Send(const void* buffer, uint32_t length) override { return stream_->Send(buffer, length); }
    uint32_t GetPeerIPv4() override { return stream_->peerIpv4(); }
    TransportKind GetKind() const override { return kind_; }

private:
    std::shared_ptr<PhoneStream> stream_;
    const TransportKind kind_;
};

}  // namespace vantric::service
