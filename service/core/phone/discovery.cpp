#include "service/core/phone/discovery.h"

#include <algorithm>
#include <cstring>

#include "common/byte_io.h"
#include "common/peer/peer_protocol.h"
#include "common/utf16.h"

namespace vantric::service {
namespace {

constexpr size_t kHardwareIdDigits = 32;

bool ReadFields(ByteReader& reader, HelloMessage& hello) {
    const auto name = reader.Bytes(reader.U8());
    const auto version = reader.Bytes(reader.U8());
    const auto platformName = reader.Bytes(reader.U8());
    if (!reader.ok()) return false;
    hello.name = Utf16FromLe(name);
    hello.appVersion.assign(version.begin(), version.end());
    hello.platformName.assign(platformName.begin(), platformName.end());
    return true;
}

}  // namespace

std::vector<uint8_t> BuildHostInfo(uint8_t connectivity, std::u16string_view hostName, std::string_view hardwareId) {
    size_t units = std::min(hostName.size(), kMaxHostNameUnits);
    // Never end on the first half of a surrogate pair.
    if (units < hostName.size() && units > 0 && hostName[units - 1] >= 0xD800 && hostName[units - 1] <= 0xDBFF) {
        --units;
    }
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(DiscoveryMsg::HostInfo));
    w.U8(connectivity);
    w.U8(static_cast<uint8_t>(units * 2));
    for (size_t i = 0; i < units; ++i) w.U16Le(hostName[i]);
    w.U32Be(kHostProtocolVersion);
    char digits[kHardwareIdDigits];
    std::memset(digits, '0', sizeof(digits));
    std::memcpy(digits, hardwareId.data(), std::min(hardwareId.size(), kHardwareIdDigits));
    w.Bytes(digits, sizeof(digits));
    return out;
}

std::optional<HostInfoQuery> ParseHostInfoQuery(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    HostInfoQuery q;
    q.kind = reader.U8();
    q.clientId = reader.U64Le();
    if (!reader.ok()) return std::nullopt;
    return q;
}

std::optional<HelloMessage> ParseHello(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    HelloMessage hello;
    hello.kind = reader.U8();
    hello.idA = hello.idB = reader.U64Le();
    if (!reader.ok() || !ReadFields(reader, hello)) return std::nullopt;
    return hello;
}

std::optional<HelloMessage> ParsePeerHello(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    HelloMessage hello;
    hello.kind = static_cast<uint8_t>(TransportKind::UdpPerSender);
    hello.idA = reader.U64Le();
    hello.idB = reader.U64Le();
    if (!reader.ok() || !ReadFields(reader, hello)) return std::nullopt;
    return hello;
}

int32_t OldPeerFlag(std::string_view version) { return version.compare("7.3.3") <= 0 ? 1 : 0; }

LanPeerRecord MakeLanPeerRecord(const HelloMessage& hello, const platform::Ipv4Address& source, TransportKind kind,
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

