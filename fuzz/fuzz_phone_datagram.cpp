// The phone dispatcher over one ring slot of arbitrary bytes (as any LAN host can send):
// every message type with any payload, and chunked text across inputs. The transports are
// absent, so answers are dropped.
#include <cstddef>
#include <cstdint>

#include "fuzz/phone_dispatch_support.h"
#include "platform/net/ipv4.h"
#include "service/core/phone/phone_message_ring.h"

using namespace vantric;
using namespace vantric::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PhoneDispatcher& dispatcher = FuzzPhoneDispatcher();
    // The first byte picks the slot's transport kind; the rest is the message.
    if (size == 0) return 0;
    PhoneMessageRing ring;
    platform::Ipv4Address source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7F000002);
    ring.Push(static_cast<TransportKind>(data[0] % 5), &source, data + 1, static_cast<uint32_t>(size - 1), nullptr);
    PhoneRingEntry entry;
    while (ring.Pop(entry)) dispatcher.Dispatch(entry, (data[0] & 0x80) != 0);
    return 0;
}
