/*
 * Encrypts and decrypts short byte strings with AES-256-CBC through OpenSSL's EVP interface. The
 * constructor parses the hexadecimal vault key once. Encrypt and Decrypt both go through Run,
 * which checks the caller's buffer size, runs the cipher into a scratch buffer and copies the
 * result out. The scratch memory is wiped with OPENSSL_cleanse on success and on failure alike.
 */
#include "service/remote/cloud/token_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/log.h"
#include "service/remote/cloud/vault_key.h"

namespace vantric::service {
namespace {

constexpr uint32_t kBlock = 16;
constexpr std::array<uint8_t, kBlock> kFixedIv = {0x3d, 0x91, 0x5e, 0x07, 0xc4, 0x2a, 0xb8, 0x61,
                                                  0xf0, 0x19, 0x8c, 0x73, 0x4e, 0xa5, 0xd2, 0x36};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

TokenCipher::TokenCipher() : TokenCipher(VaultKeyHex()) {}

TokenCipher::TokenCipher(std::string_view hexKey) {
    // A key of the wrong length leaves hasKey_ false, so every later call returns NoKey.
    if (hexKey.size() != key_.size() * 2) {
        VLOG_ERROR("vault", "the vault key is not %zu hexadecimal digits", key_.size() * 2);
        return;
    }
    for (size_t i = 0; i < key_.size(); ++i) {
        const int high = HexValue(hexKey[2 * i]);
        const int low = HexValue(hexKey[2 * i + 1]);
        if (high < 0 || low < 0) {
            VLOG_ERROR("vault", "the vault key holds a character that is not hexadecimal");
            // Bytes already parsed are cleared so that a half-filled key is not kept.
            key_.fill(0);
            return;
        }
        // Two digits make one byte, high digit first: "a3" gives 0xa3.
        key_[i] = static_cast<uint8_t>(high << 4 | low);
    }
    hasKey_ = true;
}

int TokenCipher::Encrypt(const uint8_t* plaintext, uint32_t length, uint8_t* output, uint32_t& capacity) const {
    return Run(true, plaintext, length, output, capacity);
}

int TokenCipher::Decrypt(const uint8_t* ciphertext, uint32_t length, uint8_t* output, uint32_t& capacity) const {
    return Run(false, ciphertext, length, output, capacity);
}

int TokenCipher::Run(bool encrypt, const uint8_t* input, uint32_t length, uint8_t* output, uint32_t& capacity) const {
    if (!hasKey_) return NoKey;
    // Encryption adds 1 to 16 bytes of padding; decryption never produces more than it reads.
    const uint64_t needed = encrypt ? (uint64_t{length} / kBlock + 1) * kBlock : length;
    if (needed > UINT32_MAX) return NoKey;
    if (capacity < needed) {
        capacity = static_cast<uint32_t>(needed);
        return BufferTooSmall;
    }
    // OpenSSL may write up to one block beyond the final length while it works.
    std::vector<uint8_t> work(needed + kBlock);
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    int produced = 0;
    int last = 0;
    const bool ok =
        ctx &&
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key_.data(), kFixedIv.data(), encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(ctx.get(), work.data(), &produced, input, static_cast<int>(length)) == 1 &&
        EVP_CipherFinal_ex(ctx.get(), work.data() + produced, &last) == 1 &&
        static_cast<uint64_t>(produced + last) <= needed;
    // Bad padding found by EVP_CipherFinal_ex during decryption ends here as Failed.
    if (!ok) {
        OPENSSL_cleanse(work.data(), work.size());
        capacity = 0;
        return Failed;
    }
    capacity = static_cast<uint32_t>(produced + last);
    std::copy_n(work.data(), capacity, output);
    OPENSSL_cleanse(work.data(), work.size());
    return Done;
}

}  // namespace vantric::service
