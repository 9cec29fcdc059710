#include "tests/service/relay/fake_relay_server.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace vantric::test {
namespace {

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-256-GCM with a 12-byte IV; false when the tag does not match.
bool Gcm(bool encrypt, const service::RelayKeys& keys, const uint8_t* iv, uint8_t* tag, const uint8_t* in,
         size_t length, uint8_t* out) {
    // The unique_ptr frees the context on every early return below.
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1) return false;
    // The IV length is set before the second init call, which installs the key and the IV.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1) return false;
    if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, keys.key.data(), iv, encrypt) != 1) return false;
    // A null output buffer makes this call feed keys.aad as associated data only.
    if (EVP_CipherUpdate(ctx.get(), nullptr, &n, keys.aad.data(), static_cast<int>(keys.aad.size())) != 1) return false;
    // Skipped for empty input. GCM adds no padding, so n ends equal to length and Final has
    // nothing left to write at out + n.
    if (length > 0 && EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(length)) != 1) return false;
    // When decrypting, the expected tag has to be set before Final, which then returns failure on
    // a mismatch.
    if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) != 1) return false;
    int last = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out + n, &last) != 1) return false;
    // When encrypting, the 16-byte tag can only be read after Final.
    return !encrypt || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
}

}  // namespace

FakeRelayServer::FakeRelayServer(const std::string& ip, const service::RelayKeys& keys) : keys_(keys) {
    // address_ is zero-initialised, so sin_port is 0 and bind lets the kernel choose a free port.
    socket_ = platform::SocketHandle(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    address_.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip.c_str(), &address_.sin_addr);
    if (::bind(socket_.fd(), reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0)
        throw std::runtime_error("fake relay server cannot bind " + ip);
    // getsockname writes the chosen port back into address_, which address() then reports.
    socklen_t size = sizeof address_;
    ::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&address_), &size);
}

std::optional<HostPacket> FakeRelayServer::Receive(int timeoutMs) {
    // One deadline covers every retry, so dropped packets do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{socket_.fd(), POLLIN, 0};
        // Returns nothing once the time is used up, or when poll times out or fails.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
        HostPacket packet;
        packet.raw.resize(2048);
        socklen_t size = sizeof packet.from;
        const ssize_t n = ::recvfrom(socket_.fd(), packet.raw.data(), packet.raw.size(), 0,
                                     reinterpret_cast<sockaddr*>(&packet.from), &size);
        // 34 bytes is the 32-byte header plus the 2-byte kind. A failed recvfrom (n of -1) is
        // counted here too.
        if (n < 34) {
            ++rejected_;
            continue;
        }
        packet.raw.resize(static_cast<size_t>(n));
        const uint8_t* p8 = packet.raw.data();
        // The host id is read in clear from bytes 28..31 and is not part of the AAD passed to Gcm.
        packet.hostId = uint32_t{p8[28]} << 24 | uint32_t{p8[29]} << 16 | uint32_t{p8[30]} << 8 | p8[31];
        std::vector<uint8_t> tag(p8 + 12, p8 + 28);
        std::vector<uint8_t> plain(packet.raw.size() - 32);
        // The first 12 bytes of the packet serve as the IV.
        if (!Gcm(false, keys_, p8, tag.data(), p8 + 32, plain.size(), plain.data())) {
            ++rejected_;
            continue;
        }
        // Authentication passed and the packet is at least 34 bytes, so plain holds at least the
        // two kind bytes.
        packet.kind = static_cast<uint16_t>(plain[0] << 8 | plain[1]);
        packet.payload.assign(plain.begin() + 2, plain.end());
        return packet;
    }
}

std::optional<HostPacket> FakeRelayServer::ReceiveKind(uint16_t kind, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return std::nullopt;
        // A packet of another kind is consumed and lost, not queued for a later call.
        std::optional<HostPacket> packet = Receive(static_cast<int>(left));
        if (!packet || packet->kind == kind) return packet;
    }
}

void FakeRelayServer::SendTo(const sockaddr_in& to, uint16_t kind, std::span<const uint8_t> payload, bool tamper) {
    std::vector<uint8_t> plain = {static_cast<uint8_t>(kind >> 8), static_cast<uint8_t>(kind)};
    plain.insert(plain.end(), payload.begin(), payload.end());
    // 28 header bytes: a 12-byte random IV followed by the 16-byte tag, with the ciphertext
    // starting at 28.
    std::vector<uint8_t> packet(28 + plain.size());
    RAND_bytes(packet.data(), 12);
    if (!Gcm(true, keys_, packet.data(), packet.data() + 12, plain.data(), plain.size(), packet.data() + 28))
        throw std::runtime_error("fake relay server cannot seal");
    // Byte 20 falls inside the tag (bytes 12..27), so the receiver's check fails while the packet
    // length stays valid.
    if (tamper) packet[20] ^= 0x01;
    SendRaw(to, packet);
}

void FakeRelayServer::SendRaw(const sockaddr_in& to, std::span<const uint8_t> bytes) {
    ::sendto(socket_.fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace vantric::test
