/*
 * Picks a slot's MAC address. SlotMac opens the settings key and reuses the value named by
 * ValueName when it is readable and not in taken. Otherwise it draws a random address with DrawMac
 * and writes it back.
 */
#include "service/core/dsu/slot_mac.h"

#include <sys/random.h>

#include <algorithm>
#include <string>

#include "base/log.h"
#include "base/utf16.h"
#include "common/settings/settings_store.h"
#include "platform/store/key.h"

namespace vantric::service {
namespace {

constexpr const char* kLog = "dsu";

std::string ValueName(int slot) { return "dsu_controller_" + std::to_string(slot) + "_mac"; }

bool IsTaken(const DsuMac& mac, std::span<const DsuMac> taken) {
    return std::find(taken.begin(), taken.end(), mac) != taken.end();
}

bool ReadStored(const platform::Key& key, const std::string& name, DsuMac& out) {
    uint32_t count = 0;
    // Values are enumerated and matched by name; any enumeration error counts as no stored value.
    if (key.ValueCount(count) != platform::ERROR_SUCCESS) return false;
    for (uint32_t i = 0; i < count; ++i) {
        platform::RegValue value;
        if (key.EnumValue(i, value) != platform::ERROR_SUCCESS) return false;
        if (value.name != name) continue;
        // A value with the right name that is not 6 binary bytes counts as unreadable, so a new
        // address is drawn and stored over it.
        if (value.type != platform::REG_BINARY || value.data.size() != out.size()) return false;
        std::copy(value.data.begin(), value.data.end(), out.begin());
        return true;
    }
    return false;
}

DsuMac DrawMac(std::span<const DsuMac> taken) {
    DsuMac mac{};
    // At most 8 draws; if every draw collides with taken, the last one is returned anyway.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (getrandom(mac.data(), mac.size(), 0) != static_cast<ssize_t>(mac.size())) {
            VLOG_ERROR(kLog, "no random bytes for a slot address");
            break;
        }
        if (!IsTaken(mac, taken)) break;
    }
    return mac;
}

}  // namespace

DsuMac SlotMac(const platform::Store& store, int slot, std::span<const DsuMac> taken) {
    const std::string name = ValueName(slot);
    platform::Key key;
    const int32_t opened =
        platform::Key::OpenOrCreate(store, platform::RegistryRoot::LocalMachine, Utf16ToUtf8(kSettingsKeyPath), key);
    DsuMac mac{};
    // A stored address that another slot already uses is not reused.
    if (opened == platform::ERROR_SUCCESS && ReadStored(key, name, mac) && !IsTaken(mac, taken)) return mac;
    mac = DrawMac(taken);
    if (opened != platform::ERROR_SUCCESS || key.SetValue(name, platform::REG_BINARY, mac) != platform::ERROR_SUCCESS)
        VLOG_WARN(kLog, "the address of slot %d was not stored; it changes at the next start", slot);
    return mac;
}

}  // namespace vantric::service
