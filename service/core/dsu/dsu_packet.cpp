/*
 * Parses DSU requests and builds DSU replies. Each packet carries a four-byte magic, a version, a
 * body length counted after the header, and a CRC at offset 8. The CRC is computed over header and
 * body with the CRC field taken as zero. Crc32 uses a byte-indexed table built once on first use.
 */
#include "service/core/dsu/dsu_packet.h"

#include <cstring>
#include <vector>

#include "base/byte_io.h"

namespace vantric::service {
namespace {

constexpr size_t kCrcOffset = 8;

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    // Each byte XORed into the low byte of the running value selects a table entry. The value
    // starts as all ones and is inverted at the end.
    for (uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

DsuRequestResult ParseDsuRequest(std::span<const uint8_t> packet, DsuRequest& out) {
    if (packet.size() < kDsuHeaderSize || std::memcmp(packet.data(), "DSUC", 4) != 0) return DsuRequestResult::BadMagic;
    ByteReader r(packet.subspan(4));
    const uint16_t version = r.U16Le();
    const uint16_t length = r.U16Le();
    const uint32_t crc = r.U32Le();
    if (version > kDsuProtocolVersion) return DsuRequestResult::VersionTooHigh;
    // The body must at least hold the four-byte type, and the packet may be longer than header
    // plus length. Extra bytes are ignored.
    if (length < 4 || packet.size() < kDsuHeaderSize + length) return DsuRequestResult::Truncated;
    const std::span<const uint8_t> covered = packet.first(kDsuHeaderSize + length);
    // The packet is read-only, so the CRC field is zeroed in a copy before checking.
    std::vector<uint8_t> zeroed(covered.begin(), covered.end());
    std::memset(zeroed.data() + kCrcOffset, 0, 4);
    if (Crc32(zeroed) != crc) return DsuRequestResult::BadCrc;
    ByteReader body(covered.subspan(kDsuHeaderSize));
    out.type = body.U32Le();
    out.payload = body.Rest();
    return DsuRequestResult::Handled;
}

int BuildDsuReply(uint32_t serverId, DsuMsg type, std::span<const uint8_t> payload,
                  std::array<uint8_t, kDsuMaxReply>& out) {
    const size_t length = payload.size() + kDsuReplyOverhead;
    if (length > kDsuMaxReply) return -1;
    ByteWriter w(out.data(), length);
    w.Bytes("DSUS", 4);
    w.U16Le(kDsuProtocolVersion);
    // The length field counts the type and payload but not the server id.
    w.U16Le(static_cast<uint16_t>(payload.size() + 4));
    // The CRC field is zero while the CRC is computed, then replaced with the result.
    w.U32Le(0);
    w.U32Le(serverId);
    w.U32Le(static_cast<uint32_t>(type));
    w.Bytes(payload);
    const uint32_t crc = Crc32(std::span<const uint8_t>(out.data(), length));
    ByteWriter(out.data() + kCrcOffset, 4).U32Le(crc);
    return static_cast<int>(length);
}

}  // namespace vantric::service
