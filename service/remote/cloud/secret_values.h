// Encrypted values of the settings key: "UCode" and "HCode" (the stored tokens) and "ISCode"
// (the last ICE server list). Each ciphertext is at most kMaxSecretBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/store/store.h"

namespace vantric::service {

inline constexpr std::string_view kUserTokenValue = "UCode";
inline constexpr std::string_view kHostTokenValue = "HCode";
inline constexpr std::string_view kIceServersValue = "ISCode";
inline constexpr size_t kMaxSecretBytes = 4096;

// Encrypts the text and writes it as a REG_BINARY value. false (logged) when it could not be
// encrypted, does not fit kMaxSecretBytes, or the store refused the write.
bool StoreSecretValue(const platform::Store& store, std::string_view name, std::string_view plaintext);
// The decrypted text; nullopt when the value is absent, too large or does not decrypt.
std::optional<std::string> LoadSecretValue(const platform::Store& store, std::string_view name);
// true when the value is gone (also when it was never there).
bool DeleteSecretValue(const platform::Store& store, std::string_view name);

// A token as it is kept: {"access_token","expired_at"} written compactly with one "\n".
struct StoredToken {
    std::string accessToken;
    uint64_t expiredAt = 0;
};
std::string WriteStoredToken(const StoredToken& token);
// nullopt unless the text is an object with a string "access_token" and an unsigned
// "expired_at".
std::optional<StoredToken> ReadStoredToken(std::string_view text);

}  // namespace vantric::service
