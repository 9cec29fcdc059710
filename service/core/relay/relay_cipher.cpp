/*
 * Seals and opens relay tunnel packets with AES-256-GCM through OpenSSL's EVP interface.
 * SealRelayPacket puts the kind before the payload as plaintext, lays out IV, tag and host id at
 * the front of out, fills the IV from RAND_bytes and writes the ciphertext and tag in place.
 * OpenRelayPacket reads the server-to-host layout, which has no host id. Each call makes and frees
 * its own cipher context, so calls share no state. Both directions feed the six AAD bytes before
 * the data, so both sides must hold the same AAD.
 */
#include "service/core/relay/relay_cipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

#include "base/byte_io.h"
#include "base/log.h"

namespace vantric::service {
namespace {

// Deleter for unique_ptr, so each return path of the seal and open functions frees the context,
// including the early returns when an EVP step fails.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The first entry of OpenSSL's error queue (the queue is emptied).
void LogCipherError(const char* what) {
    // Only the first queued error is reported; ERR_clear_error drops the rest so a later failure
    // on this thread does not report an old entry.
    const unsigned long code = ERR_get_error();
    char text[256] = "no detail";
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    VLOG_ERROR("relay", "%s: %s", what, text);
}

}  // namespace

int SealRelayPacket(const RelayKeys& keys, RelayPacketKind kind, std::span<const uint8_t> payload,
                    std::vector<uint8_t>& out) {
    std::vector<uint8_t> plaintext;
    ByteWriter w(plaintext);
    w.U16Be(static_cast<uint16_t>(kind));
    w.Bytes(payload);

    // The header is 32 bytes (12 + 16 + 4). A 100-byte payload gives 102 bytes of plaintext and a
    // 134-byte packet, which is also the value returned.
    const size_t headerSize = kRelayIvSize + kRelayTagSize + kRelayHostIdSize;
    out.assign(headerSize + plaintext.size(), 0);
    uint8_t* iv = out.data();
    uint8_t* tag = iv + kRelayIvSize;
    uint8_t* ciphertext = out.data() + headerSize;
    // The host id is written in clear after the tag; it is not fed to the cipher, neither as data
    // nor as AAD.
    ByteWriter(tag + kRelayTagSize, kRelayHostIdSize).U32Be(keys.hostId);

    if (RAND_bytes(iv, static_cast<int>(kRelayIvSize)) != 1) {
        LogCipherError("no random IV for a relay packet");
        return kRelaySealCipherFailed;
    }
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int produced = 0;
    int last = 0;
    // The chain stops at the first step that does not return 1. The update with a null output
    // pointer feeds the AAD only. GCM keeps the plaintext's length, so the ciphertext exactly
    // fills the space after the header. The tag can be read into the header only after Final.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kRelayIvSize), nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, keys.key.data(), iv) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &produced, keys.aad.data(), static_cast<int>(keys.aad.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), ciphertext, &produced, plaintext.data(), static_cast<int>(plaintext.size())) ==
            1 &&
        EVP_EncryptFinal_ex(ctx.get(), ciphertext + produced, &last) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kRelayTagSize), tag) == 1;
    if (!ok) {
        LogCipherError("sealing a relay packet failed");
        return kRelaySealCipherFailed;
    }
    return static_cast<int>(out.size());
}

std::optional<RelayMessage> OpenRelayPacket(const RelayKeys& keys, std::span<const uint8_t> datagram) {
    const size_t headerSize = kRelayIvSize + kRelayTagSize;
    // At least 30 bytes are needed: the 28-byte header plus the two-byte kind, so the reader below
    // always finds a kind. An authenticated empty payload is still accepted.
    if (datagram.size() < headerSize + kRelayKindSize) return std::nullopt;
    const uint8_t* iv = datagram.data();
    // OpenSSL takes the expected tag through a non-const pointer; it only reads it.
    std::array<uint8_t, kRelayTagSize> tag;
    std::copy_n(iv + kRelayIvSize, kRelayTagSize, tag.begin());
    const std::span<const uint8_t> ciphertext = datagram.subspan(headerSize);

    std::vector<uint8_t> plaintext(ciphertext.size());
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int produced = 0;
    int last = 0;
    // The expected tag is set before DecryptFinal_ex, which is where GCM compares it. A mismatch
    // makes Final fail, and the decrypted bytes are then thrown away with the packet.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kRelayIvSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, keys.key.data(), iv) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &produced, keys.aad.data(), static_cast<int>(keys.aad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), plaintext.data(), &produced, ciphertext.data(),
                          static_cast<int>(ciphertext.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kRelayTagSize), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + produced, &last) == 1;
    // A forged or damaged packet is an outside event, not a fault of ours: the queue is
    // emptied without a log line.
    ERR_clear_error();
    if (!ok) return std::nullopt;

    ByteReader r(plaintext);
    RelayMessage message;
    // The kind is kept as the raw u16, so values outside RelayPacketKind pass through and are left
    // to the caller.
    message.kind = r.U16Be();
    const std::span<const uint8_t> rest = r.Rest();
    message.payload.assign(rest.begin(), rest.end());
    return message;
}

}  // namespace vantric::service
