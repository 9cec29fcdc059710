/*
 * Builds DSU request packets with their CRC, checks the CRC of received packets, and runs a
 * loopback UDP client that sends to a server port and waits for answers.
 */
#include "tests/service/dsu/dsu_client.h"

#include <sys/socket.h>

#include <cstring>

#include "base/byte_io.h"
#include "platform/net/ipv4.h"
#include "service/core/dsu/dsu_packet.h"

namespace vantric::test {

std::vector<uint8_t> DsuRequestPacket(uint32_t type, std::span<const uint8_t> payload, uint16_t version) {
    std::vector<uint8_t> packet;
    ByteWriter w(packet);
    // 16-byte header of magic, version, length, a zero CRC field and client id, then the type at
    // offset 16; the length counts the 4-byte type plus the payload.
    w.Bytes("DSUC", 4);
    w.U16Le(version);
    w.U16Le(static_cast<uint16_t>(payload.size() + 4));
    w.U32Le(0);
    w.U32Le(0x11223344);
    w.U32Le(type);
    w.Bytes(payload);
    // The CRC covers the whole packet while its field is still zero, then is written into bytes 8
    // to 11.
    const uint32_t crc = service::Crc32(packet);
    ByteWriter(packet.data() + 8, 4).U32Le(crc);
    return packet;
}

bool CrcVerifies(std::span<const uint8_t> packet) {
    if (packet.size() < 16) return false;
    // Rebuilds the packet as it was when its CRC was computed, with the CRC field zeroed.
    std::vector<uint8_t> zeroed(packet.begin(), packet.end());
    std::memset(zeroed.data() + 8, 0, 4);
    return ByteReader(packet.subspan(8, 4)).U32Le() == service::Crc32(zeroed);
}

// Port 0 lets the system pick a free port on the given address.
DsuClient::DsuClient(const char* address) : socket_(std::move(platform::OpenUdpSocket(address, 0).socket)) {}

void DsuClient::Send(uint16_t serverPort, std::span<const uint8_t> packet) {
    platform::Ipv4Address to;
    platform::MakeIpv4Address("127.0.0.1", serverPort, to);
    ::sendto(socket_.fd(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::optional<std::vector<uint8_t>> DsuClient::Receive(int timeoutMs) {
    // Any nonzero result of the wait counts as no datagram.
    if (platform::WaitReadable(socket_.fd(), timeoutMs) != 0) return std::nullopt;
    // 2048 bytes hold every answer these tests expect, the largest being 100.
    std::vector<uint8_t> buffer(2048);
    const ssize_t got = ::recv(socket_.fd(), buffer.data(), buffer.size(), 0);
    if (got < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(got));
    return buffer;
}

}  // namespace vantric::test
