// One receive of the phone UDP transport into the ring: a datagram that starts with the
// acknowledgement marker is acknowledged to its sender and queued without the marker.
#pragma once

namespace vantric::service {

class CWifiNetwork_UDP;
class PhoneMessageRing;

enum class PushResult {
    Stored,       // a message (possibly empty after its marker) joined others waiting in the ring
    StoredFirst,  // as Stored, into an empty ring: the reader needs a wake-up
    Dropped,      // an empty datagram: nothing to queue, keep listening
    Failed,       // the socket failed: the listener ends
};

PushResult PushDatagram(PhoneMessageRing& ring, CWifiNetwork_UDP& udp);

}  // namespace vantric::service
