/*
 * Encodes and decodes the LAN discovery datagrams with ByteWriter and ByteReader. Builders write
 * the type byte and then the fields. Parsers start at the first field, return nullopt when
 * reader.ok() fails after the reads, and ignore any bytes left after the last field. Hello and
 * PeerHello share the counted name, version and platform fields through WriteFields and
 * ReadFields.
 */
#include "common/peer/discovery_messages.h"

#include <algorithm>

#include "base/byte_io.h"
#include "base/utf16.h"
#include "common/peer/peer_protocol.h"

namespace vantric {
namespace {

constexpr size_t kMaxFieldBytes = 255;

void WriteFields(ByteWriter& w, const LanHello& hello) {
    // kMaxFieldBytes / 2 = 127 units, so the name's byte count, at most 254, fits the one-byte
    // count.
    const std::u16string_view name = Utf16Prefix(hello.name, kMaxFieldBytes / 2);
    w.U8(static_cast<uint8_t>(name.size() * 2));
    for (char16_t c : name) w.U16Le(c);
    // Version and platform are byte strings cut to 255 bytes, the most that one count byte can
    // say.
    for (std::string_view text : {std::string_view(hello.appVersion), std::string_view(hello.platformName)}) {
        text = text.substr(0, kMaxFieldBytes);
        w.U8(static_cast<uint8_t>(text.size()));
        w.Bytes(text.data(), text.size());
    }
}

bool ReadFields(ByteReader& reader, LanHello& hello) {
    const auto name = reader.Bytes(reader.U8());
    const auto version = reader.Bytes(reader.U8());
    const auto platformName = reader.Bytes(reader.U8());
    // ok() is checked once after all three reads and before hello is touched, so a short payload
    // leaves hello's texts as they were.
    if (!reader.ok()) return false;
    hello.name = Utf16FromLe(name);
    hello.appVersion.assign(version.begin(), version.end());
    hello.platformName.assign(platformName.begin(), platformName.end());
    return true;
}

}  // namespace

std::vector<uint8_t> BuildHostInfo(uint8_t connectivity, std::u16string_view hostName, std::string_view hardwareId) {
    // The same 127-unit limit keeps the name's byte count within its one count byte.
    const std::u16string_view name = Utf16Prefix(hostName, kMaxHostNameUnits);
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(DiscoveryMsg::HostInfo));
    w.U8(connectivity);
    w.U8(static_cast<uint8_t>(name.size() * 2));
    for (char16_t c : name) w.U16Le(c);
    // The protocol version is big-endian, while the name's units are little-endian.
    w.U32Be(kHostProtocolVersion);
    // The id is written over 32 '0' digits: "abc" becomes "abc" followed by 29 zeros, and a longer
    // id loses its end.
    std::string digits(kHardwareIdDigits, '0');
    hardwareId = hardwareId.substr(0, kHardwareIdDigits);
    std::copy(hardwareId.begin(), hardwareId.end(), digits.begin());
    w.Bytes(digits.data(), digits.size());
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

std::optional<LanHello> ParseLanHello(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    LanHello hello;
    hello.kind = reader.U8();
    // A Hello carries one client id, which is stored as both idA and idB.
    hello.idA = hello.idB = reader.U64Le();
    if (!reader.ok() || !ReadFields(reader, hello)) return std::nullopt;
    return hello;
}

std::optional<LanHello> ParsePeerHello(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    LanHello hello;
    // PeerHello has no kind byte, so the kind is set to the viewer route kind.
    hello.kind = kViewerRouteKind;
    hello.idA = reader.U64Le();
    hello.idB = reader.U64Le();
    if (!reader.ok() || !ReadFields(reader, hello)) return std::nullopt;
    return hello;
}

std::vector<uint8_t> BuildHostInfoQuery(const HostInfoQuery& query) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(DiscoveryMsg::HostInfoQuery));
    w.U8(query.kind);
    w.U64Le(query.clientId);
    return out;
}

std::optional<HostInfo> ParseHostInfo(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    HostInfo info;
    info.connectivity = reader.U8();
    const auto name = reader.Bytes(reader.U8());
    info.protocolVersion = reader.U32Be();
    const auto digits = reader.Bytes(kHardwareIdDigits);
    // Unlike ParseHostInfoAnswer, this needs every field to be whole.
    if (!reader.ok()) return std::nullopt;
    info.hostName = Utf16FromLe(name);
    info.hardwareId.assign(digits.begin(), digits.end());
    return info;
}

std::optional<HostInfo> ParseHostInfoAnswer(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    HostInfo info;
    info.connectivity = reader.U8();
    const auto name = reader.Bytes(reader.U8());
    // At least one byte must follow the name, even if there are too few for the version.
    if (!reader.ok() || reader.Remaining() == 0) return std::nullopt;
    info.hostName = Utf16FromLe(name);
    // Example: a name followed by 2 bytes returns the name with version 0 and an empty id; with 4
    // to 35 bytes the version is read but not the id.
    if (reader.Remaining() < 4) return info;
    info.protocolVersion = reader.U32Be();
    if (reader.Remaining() < kHardwareIdDigits) return info;
    const auto digits = reader.Bytes(kHardwareIdDigits);
    info.hardwareId.assign(digits.begin(), digits.end());
    return info;
}

std::vector<uint8_t> BuildLanHello(const LanHello& hello) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(DiscoveryMsg::Hello));
    w.U8(hello.kind);
    w.U64Le(hello.idA);
    WriteFields(w, hello);
    return out;
}

std::vector<uint8_t> BuildPeerHello(const LanHello& hello) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(DiscoveryMsg::PeerHello));
    w.U64Le(hello.idA);
    w.U64Le(hello.idB);
    WriteFields(w, hello);
    return out;
}

// The text follows the type byte with no count or terminator, so its length is the datagram's.
std::vector<uint8_t> BuildSignal(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() + 1);
    out.push_back(static_cast<uint8_t>(DiscoveryMsg::Signal));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

}  // namespace vantric
