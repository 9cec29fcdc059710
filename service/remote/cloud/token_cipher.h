// AES-256-CBC with PKCS#7 padding under the vault key, always from the same IV, so equal
// plaintexts give equal ciphertexts. Made for one operation; any thread may make its own.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vantric::service {

class TokenCipher {
public:
    enum Result : int { Done = 0, NoKey = 1, BufferTooSmall = 2, Failed = 3 };

    // The vault key (VaultKeyHex).
    TokenCipher();
    // A key of 64 hexadecimal digits; any other text leaves the cipher without a key.
    explicit TokenCipher(std::string_view hexKey);

    bool HasKey() const { return hasKey_; }

    // `capacity` is the output buffer's size on entry and the produced length on return.
    // BufferTooSmall reports the needed size and writes nothing; Failed reports 0.
    int Encrypt(const uint8_t* plaintext, uint32_t length, uint8_t* output, uint32_t& capacity) const;
    int Decrypt(const uint8_t* ciphertext, uint32_t length, uint8_t* output, uint32_t& capacity) const;

private:
    int Run(bool encrypt, const uint8_t* input, uint32_t length, uint8_t* output, uint32_t& capacity) const;

    std::array<uint8_t, 32> key_{};
    bool hasKey_ = false;
};

}  // namespace vantric::service
