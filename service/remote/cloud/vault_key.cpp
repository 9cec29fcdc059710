/*
 * Supplies the vault's key as 64 lowercase hex digits. VaultKeyHex prefers the key from the
 * runtime configuration. Otherwise it calls InstallationVaultKey and caches the result in a
 * function-local static behind a mutex. InstallationVaultKey opens the store file and asks
 * StoredSecret for the 32-byte binary value, with RandomBytes as the maker of a fresh key.
 */
#include "service/remote/cloud/vault_key.h"

#include <openssl/crypto.h>

#include <mutex>
#include <optional>
#include <vector>

#include "base/log.h"
#include "base/runtime_config.h"
#include "common/settings/stored_secret.h"
#include "platform/store/registry_types.h"
#include "platform/store/store.h"

namespace vantric::service {
namespace {

constexpr std::u16string_view kVaultKeyPath = u"SOFTWARE\\Quorel\\Vantric";
constexpr std::string_view kVaultKeyValue = "VaultKey";
constexpr size_t kVaultKeyBytes = 32;

std::string Hex(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        // Each byte gives two digits, high nibble first, so the 32 key bytes become 64 characters.
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

}  // namespace

std::string InstallationVaultKey(const std::string& storePath) {
    platform::Store store;
    if (const int32_t status = platform::Store::Open(storePath, store); status != platform::ERROR_SUCCESS) {
        VLOG_ERROR("vault", "the vault key store cannot be opened (%d)", status);
        return {};
    }
    std::optional<std::vector<uint8_t>> key = StoredSecret(store, kVaultKeyPath, kVaultKeyValue, platform::REG_BINARY,
                                                           kVaultKeyBytes, [] { return RandomBytes(kVaultKeyBytes); });
    // An empty string stands for every failure, matching the store-open failure above.
    if (!key) return {};
    std::string hex = Hex(*key);
    // The raw key bytes are wiped as soon as their hex form exists.
    OPENSSL_cleanse(key->data(), key->size());
    return hex;
}

std::string VaultKeyHex() {
    const RuntimeConfig& config = RuntimeConfig::Get();
    if (!config.vaultKey.empty()) return config.vaultKey;
    static std::mutex lock;
    static std::string key;
    std::lock_guard guard(lock);
    // Only an empty cache triggers the lookup. A failed lookup, which returns empty, is retried on
    // the next call, while a success is reused for the rest of the process.
    if (key.empty()) key = InstallationVaultKey(config.dataDir + "/" + kVaultKeyStoreName);
    return key;
}

}  // namespace vantric::service
