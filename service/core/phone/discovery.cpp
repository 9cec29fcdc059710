/*
 * Builds the stored record of a LAN viewer's hello and decides the old-peer flag from its version
 * text.
 */
#include "service/core/phone/discovery.h"

#include "base/utf16.h"

namespace vantric::service {

// This is a plain text comparison, not a numeric one. "7.3.10" sorts before "7.3.3" and gets 1,
// while "7.4" sorts after it and gets 0.
int32_t OldPeerFlag(std::string_view version) { return version.compare("7.3.3") <= 0 ? 1 : 0; }

LanPeerRecord MakeLanPeerRecord(const LanHello& hello, const platform::Ipv4Address& source, TransportKind kind,
                                int32_t oldPeer, uint64_t tick) {
    LanPeerRecord r;
    r.oldPeer = oldPeer;
    r.source = source;
    r.kind = kind;
    r.idA = hello.idA;
    r.idB = hello.idB;
    CopyToField(r.name, hello.name);
    CopyToField(r.appVersion, hello.appVersion);
    CopyToField(r.platformName, hello.platformName);
    r.registeredTick = tick;
    return r;
}

}  // namespace vantric::service
