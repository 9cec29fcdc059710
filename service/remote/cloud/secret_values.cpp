/*
 * Keeps encrypted strings as binary values under the settings key of the local-machine store.
 * StoreSecretValue encrypts with a TokenCipher and writes; LoadSecretValue reads and decrypts;
 * DeleteSecretValue removes. Each call opens the key afresh, creating it when missing. StoredToken
 * gives a token a JSON text form for keeping this way.
 */
#include "service/remote/cloud/secret_values.h"

#include <openssl/crypto.h>

#include <vector>

#include "base/json_util.h"
#include "base/log.h"
#include "base/utf16.h"
#include "common/settings/settings_store.h"
#include "platform/store/key.h"
#include "service/remote/cloud/json_member.h"
#include "service/remote/cloud/token_cipher.h"

namespace vantric::service {
namespace {

int32_t OpenSettingsKey(const platform::Store& store, platform::Key& key) {
    return platform::Key::OpenOrCreate(store, platform::RegistryRoot::LocalMachine, Utf16ToUtf8(kSettingsKeyPath), key);
}

// Finds the value by enumerating the key instead of looking it up by name. A failed enumeration
// step ends the search as if the value were absent.
std::optional<std::vector<uint8_t>> ReadBinary(const platform::Key& key, std::string_view name) {
    uint32_t count = 0;
    if (key.ValueCount(count) != platform::ERROR_SUCCESS) return std::nullopt;
    platform::RegValue value;
    for (uint32_t i = 0; i < count; ++i) {
        if (key.EnumValue(i, value) != platform::ERROR_SUCCESS) return std::nullopt;
        if (value.name == name) return std::move(value.data);
    }
    return std::nullopt;
}

}  // namespace

bool StoreSecretValue(const platform::Store& store, std::string_view name, std::string_view plaintext) {
    // The buffer caps the ciphertext at kMaxSecretBytes. A plaintext of 4080 bytes pads to 4096
    // and fits, while one of 4096 bytes would need 4112 and fails with BufferTooSmall.
    std::vector<uint8_t> ciphertext(kMaxSecretBytes);
    uint32_t length = static_cast<uint32_t>(ciphertext.size());
    const int encrypted = TokenCipher().Encrypt(reinterpret_cast<const uint8_t*>(plaintext.data()),
                                                static_cast<uint32_t>(plaintext.size()), ciphertext.data(), length);
    if (encrypted != TokenCipher::Done) {
        VLOG_ERROR("vault", "\"%.*s\" not stored: encryption failed with %d", static_cast<int>(name.size()),
                   name.data(), encrypted);
        return false;
    }
    // Encrypt has set `length` to the number of bytes it actually produced.
    ciphertext.resize(length);
    platform::Key key;
    int32_t status = OpenSettingsKey(store, key);
    if (status == platform::ERROR_SUCCESS) status = key.SetValue(name, platform::REG_BINARY, ciphertext);
    if (status != platform::ERROR_SUCCESS) {
        VLOG_ERROR("vault", "\"%.*s\" not stored: the store failed with %d", static_cast<int>(name.size()), name.data(),
                   status);
        return false;
    }
    return true;
}

std::optional<std::string> LoadSecretValue(const platform::Store& store, std::string_view name) {
    platform::Key key;
    if (OpenSettingsKey(store, key) != platform::ERROR_SUCCESS) return std::nullopt;
    std::optional<std::vector<uint8_t>> ciphertext = ReadBinary(key, name);
    // Ciphertext beyond kMaxSecretBytes is refused before decrypting. Decryption never yields more
    // bytes than it reads, so the fixed plaintext buffer below is always large enough.
    if (!ciphertext || ciphertext->size() > kMaxSecretBytes) return std::nullopt;
    std::vector<uint8_t> plaintext(kMaxSecretBytes);
    uint32_t length = static_cast<uint32_t>(plaintext.size());
    if (TokenCipher().Decrypt(ciphertext->data(), static_cast<uint32_t>(ciphertext->size()), plaintext.data(),
                              length) != TokenCipher::Done) {
        VLOG_WARN("vault", "\"%.*s\" could not be decrypted", static_cast<int>(name.size()), name.data());
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(plaintext.data()), length);
    // The decrypted bytes are wiped from the work buffer once they are copied into the returned
    // string.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return text;
}

bool DeleteSecretValue(const platform::Store& store, std::string_view name) {
    platform::Key key;
    int32_t status = OpenSettingsKey(store, key);
    if (status == platform::ERROR_SUCCESS) status = key.DeleteValue(name);
    // A missing value counts as deleted, so deleting the same name twice succeeds.
    if (status == platform::ERROR_SUCCESS || status == platform::ERROR_FILE_NOT_FOUND) return true;
    VLOG_ERROR("vault", "\"%.*s\" not deleted: the store failed with %d", static_cast<int>(name.size()), name.data(),
               status);
    return false;
}

std::string WriteStoredToken(const StoredToken& token) {
    Json::Value object(Json::objectValue);
    object["access_token"] = token.accessToken;
    // Written as an explicit 64-bit unsigned value so that ReadStoredToken's UInt64Member check
    // accepts it back.
    object["expired_at"] = Json::Value(static_cast<Json::UInt64>(token.expiredAt));
    return WriteCompactJson(object);
}

std::optional<StoredToken> ReadStoredToken(std::string_view text) {
    std::optional<Json::Value> value = ParseJson(text);
    if (!value || !value->isObject()) return std::nullopt;
    std::optional<std::string> token = StringMember(*value, "access_token");
    // A negative, fractional or string "expired_at" fails UInt64Member, and the whole token is
    // rejected.
    std::optional<uint64_t> expiry = UInt64Member(*value, "expired_at");
    if (!token || !expiry) return std::nullopt;
    return StoredToken{std::move(*token), *expiry};
}

}  // namespace vantric::service
