/*
 * Returns this PC's hardware id from the "hwid" value under the settings key. When the value is
 * missing, it makes the id once from a new GUID and writes it there as UTF-16LE text. A
 * function-wide mutex serializes every call, so a second caller waits and then reads the value the
 * first one stored.
 */
#include "service/remote/cloud/hardware_id.h"

#include <mutex>
#include <vector>

#include "base/log.h"
#include "base/utf16.h"
#include "common/settings/registry_key.h"
#include "common/settings/settings_store.h"
#include "service/remote/cloud/guid.h"

namespace vantric::service {
namespace {

constexpr std::string_view kHardwareIdValue = "hwid";
constexpr uint32_t kHardwareIdCapacity = 256;

// UTF-16LE bytes of the text, without a terminator.
std::vector<uint8_t> RegistryText(std::string_view text) {
    // Each UTF-16 unit is written low byte first: "A" (0x0041) gives 41 00. A 32-digit id becomes
    // 64 bytes, with no zero pair appended.
    std::vector<uint8_t> bytes;
    for (char16_t c : Utf8ToUtf16(text)) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

}  // namespace

std::string GetHardwareId(const platform::Store& store) {
    // Two first calls at once must not both make an id.
    static std::mutex creation;
    std::lock_guard guard(creation);
    RegistryKey key(store, platform::RegistryRoot::LocalMachine, kSettingsKeyPath);
    if (key.IsOpen()) {
        char text[kHardwareIdCapacity] = {};
        uint32_t length = sizeof text;
        uint32_t type = 0;
        // A value of another type, or one of length zero, counts as absent, and a new id replaces
        // it.
        if (key.ReadValueA(kHardwareIdValue, text, length, &type) && type == platform::REG_SZ && length > 0) {
            return std::string(text, length);
        }
    }
    std::optional<Guid> guid = NewGuid();
    // Nothing is stored on a random-source failure, so a later call tries again.
    if (!guid) return {};
    std::string id = FormatGuidPlain(*guid);
    if (!key.IsOpen()) {
        VLOG_WARN("hwid", "the settings key could not be opened (%d); the new hardware id is not stored", key.status());
        return id;
    }
    if (int32_t status = key.handle().SetValue(kHardwareIdValue, platform::REG_SZ, RegistryText(id));
        status != platform::ERROR_SUCCESS) {
        // A failed write is only logged and the id is still returned. A later call, finding no
        // value, then makes a different id.
        VLOG_ERROR("hwid", "storing the hardware id failed with %d", status);
    }
    return id;
}

}  // namespace vantric::service
