/*
 * Returns a per-installation value of an exact type and size from the registry store, making and
 * storing it once when absent, and supplies the random bytes and texts used to make such values.
 * StoredSecret reads without a transaction first and only on a miss opens a write transaction,
 * reads again, and writes the made value before committing.
 */
#include "common/settings/stored_secret.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "common/settings/registry_key.h"
#include "platform/store/registry_types.h"

namespace vantric {
namespace {

using namespace platform;

std::optional<std::vector<uint8_t>> ReadExact(const RegistryKey& key, std::string_view name, uint32_t type,
                                              size_t size) {
    std::vector<uint8_t> value(size);
    uint32_t length = static_cast<uint32_t>(size);
    uint32_t stored = 0;
    // A value of another type or a shorter length is treated as absent; a longer one does not fit
    // the buffer.
    if (key.ReadValueA(name, value.data(), length, &stored) != 1 || stored != type || length != size)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::vector<uint8_t>> StoredSecret(const Store& store, std::u16string_view keyPath, std::string_view name,
                                                 uint32_t type, size_t size,
                                                 const std::function<std::optional<std::vector<uint8_t>>()>& make) {
    // A terminated copy of the name for the %s log arguments.
    const std::string what(name);
    RegistryKey key(store, RegistryRoot::LocalMachine, keyPath);
    if (!key.IsOpen()) {
        VLOG_ERROR("settings", "cannot open the store for %s (%d)", what.c_str(), key.status());
        return std::nullopt;
    }
    if (auto value = ReadExact(key, name, type, size)) return value;

    Transaction tx(store);
    if (tx.status() != ERROR_SUCCESS) {
        VLOG_ERROR("settings", "cannot store a new %s (%d)", what.c_str(), tx.status());
        return std::nullopt;
    }
    // Another process may have stored it since the first read.
    if (auto value = ReadExact(key, name, type, size)) return value;
    std::optional<std::vector<uint8_t>> made = make();
    // A made value of the wrong size is refused rather than stored.
    if (!made || made->size() != size) {
        VLOG_ERROR("settings", "cannot make a new %s", what.c_str());
        return std::nullopt;
    }
    int32_t rc = key.handle().SetValue(name, type, *made);
    if (rc == ERROR_SUCCESS) rc = tx.Commit();
    if (rc != ERROR_SUCCESS) {
        VLOG_ERROR("settings", "cannot store a new %s (%d)", what.c_str(), rc);
        return std::nullopt;
    }
    VLOG_INFO("settings", "made this installation's %s", what.c_str());
    return made;
}

std::optional<std::vector<uint8_t>> RandomBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        // getrandom may fill fewer bytes than asked, so the loop continues from filled; EINTR
        // retries, and a return of 0 counts as failure so the loop cannot spin.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            VLOG_ERROR("settings", "no random bytes: %s", std::strerror(errno));
            return std::nullopt;
        }
        filled += static_cast<size_t>(got);
    }
    return bytes;
}

std::optional<std::string> RandomText(size_t length, std::string_view alphabet) {
    // One byte cannot index more than 256 characters. E.g. a 10-character alphabet gives limit
    // 250, so bytes 250 to 255 are drawn again.
    if (alphabet.empty() || alphabet.size() > 256) return std::nullopt;
    // Bytes at or above the largest multiple of the alphabet's size are drawn again, so
    // every character is equally likely.
    const unsigned limit = 256 - 256 % alphabet.size();
    std::string text;
    while (text.size() < length) {
        // Each round asks only for the characters still missing; rejected bytes make another
        // round.
        auto bytes = RandomBytes(length - text.size());
        if (!bytes) return std::nullopt;
        for (uint8_t b : *bytes) {
            if (b < limit) text.push_back(alphabet[b % alphabet.size()]);
        }
    }
    return text;
}

}  // namespace vantric
