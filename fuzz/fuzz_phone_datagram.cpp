// The phone dispatcher over one ring slot of arbitrary bytes (as any LAN host can send):
// every message type with any payload, and chunked text across inputs. The transports are
// absent, so answers are dropped.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/utf16.h"
#include "common/settings/settings_record.h"
#include "fuzz/phone_sinks.h"
#include "platform/net/ipv4.h"
#include "service/core/phone/lan_peers.h"
#include "service/core/phone/phone_dispatcher.h"
#include "service/core/phone/phone_message_ring.h"

using namespace vantric;
using namespace vantric::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TouchingSinks sinks;
    static std::atomic<bool> on{true};
    static LanPeerHolder peers;
    static PhoneDispatcher* dispatcher = [] {
        PhoneDispatchTargets t;
        t.sinks = &sinks;
        t.lanPeers = &peers;
        t.trafficEnabled = &on;
        t.readSettings = [] {
            SettingsRecord r;
            InitSettingsRecord(r);
            CopyToField(r.core.szHostName, std::u16string(300, u'n'));
            return r;
        };
        t.hardwareId = [] { return std::string("0123456789abcdef0123456789abcdef"); };
        t.rtcMessageFromPeer = [](uint64_t, uint64_t, const char* text, uint32_t length) {
            unsigned s = 0;
            for (uint32_t i = 0; i < length; ++i) s += static_cast<uint8_t>(text[i]);
            return static_cast<int>(s & 1);
        };
        return new PhoneDispatcher(std::move(t));
    }();
    // The first byte picks the slot's transport kind; the rest is the message.
    if (size == 0) return 0;
    PhoneMessageRing ring;
    platform::Ipv4Address source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7F000002);
    ring.Push(static_cast<TransportKind>(data[0] % 5), &source, data + 1, static_cast<uint32_t>(size - 1), nullptr);
    PhoneRingEntry entry;
    while (ring.Pop(entry)) dispatcher->Dispatch(entry, (data[0] & 0x80) != 0);
    return 0;
}
