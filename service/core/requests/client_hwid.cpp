/*
 * Reads the client id from the settings key or makes one with getrandom and stores it. The
 * function-local mutex serialises callers, so two first calls cannot store different ids.
 */
#include "service/core/requests/client_hwid.h"

#include <sys/random.h>

#include <mutex>

#include "base/log.h"
#include "common/settings/registry_key.h"
#include "common/settings/settings_store.h"
#include "platform/store/registry_types.h"

namespace vantric::service {

std::optional<std::array<uint8_t, 8>> GetClientHwid() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    RegistryKey key(platform::RegistryRoot::LocalMachine, kSettingsKeyPath);
    if (!key.IsOpen()) return std::nullopt;
    std::array<uint8_t, 8> id{};
    uint32_t length = id.size();
    uint32_t type = 0;
    // Only an 8-byte binary value counts; any other type or length is replaced by a new random id.
    if (key.ReadValueA("client_hwid", id.data(), length, &type) == 1 && type == platform::REG_BINARY &&
        length == id.size())
        return id;
    if (getrandom(id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) return std::nullopt;
    if (key.handle().SetValue("client_hwid", platform::REG_BINARY, id) != platform::ERROR_SUCCESS) {
        VLOG_ERROR("requests", "cannot store the client id");
        return std::nullopt;
    }
    return id;
}

}  // namespace vantric::service
