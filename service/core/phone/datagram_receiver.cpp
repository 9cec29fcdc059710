/*
 * Takes one datagram from the UDP transport and pushes it into the ring with its source address.
 * On the plain and per-sender UDP kinds, a leading acknowledgement marker is first answered to the
 * sender and then stripped from the message.
 */
#include "service/core/phone/datagram_receiver.h"

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "service/core/phone/phone_message_ring.h"
#include "service/core/phone/wifi_network_udp.h"

namespace vantric::service {

PushResult PushDatagram(PhoneMessageRing& ring, CWifiNetwork_UDP& udp) {
    uint8_t buffer[kPhoneMessageLimit];
    uint32_t received = 0;
    platform::Ipv4Address source{};
    const int error = udp.Receive(buffer, sizeof(buffer), received, &source);
    // A would-block result also counts as Dropped, so a non-blocking socket with nothing waiting
    // simply keeps listening.
    if (error == EAGAIN || error == EWOULDBLOCK) return PushResult::Dropped;
    if (error != 0) {
        VLOG_ERROR("phone", "UDP receive failed: %s", std::strerror(error));
        return PushResult::Failed;
    }
    if (received == 0) return PushResult::Dropped;
    const TransportKind kind = udp.GetKind();
    const uint8_t* message = buffer;
    // Reading buffer[0] is safe here because received is at least 1. The reply is the single
    // marker byte. A 5-byte datagram that starts with the marker queues 4 bytes, and a 1-byte one
    // queues an empty message.
    if ((kind == TransportKind::Udp || kind == TransportKind::UdpPerSender) && buffer[0] == kAckRequestMarker) {
        udp.SendTo(source, &kAckRequestMarker, 1);
        ++message;
        --received;
    }
    // Push returning true is read as "the ring was empty", which asks the caller to wake the
    // reader.
    return ring.Push(kind, &source, message, received, nullptr) ? PushResult::StoredFirst : PushResult::Stored;
}

}  // namespace vantric::service
