/*
 * Opens the store, then the settings key in it, and puts any failure into `error`. When the store
 * fails, key_ stays empty, so IsOpen() is false and each reader returns its default: false or
 * nothing.
 */
#include "tools/precheck/checker_settings.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "base/utf16.h"
#include "common/settings/settings_store.h"
#include "platform/store/key.h"

namespace vantric::precheck {

CheckerSettings::CheckerSettings(const std::string& storePath, std::string& error) {
    if (const int32_t status = platform::Store::Open(storePath, store_); status != platform::ERROR_SUCCESS) {
        error = "the settings store " + storePath + " cannot be opened (" + std::to_string(status) + ")";
        return;
    }
    key_.emplace(store_, platform::RegistryRoot::LocalMachine, kSettingsKeyPath);
    if (!key_->IsOpen()) error = "the settings key cannot be opened (" + std::to_string(key_->status()) + ")";
}

bool CheckerSettings::DriversDisabled() const {
    if (!IsOpen()) return false;
    uint32_t value = 0;
    uint32_t length = sizeof value;
    // A return of 1 is taken as "found"; the length must come back as exactly four bytes, so a
    // value of any other size reads as not disabled.
    return key_->ReadValue(u"bDisableDriver", &value, length) == 1 && length == sizeof value && value != 0;
}

std::optional<std::string> CheckerSettings::AppPath() const {
    if (!IsOpen()) return std::nullopt;
    std::vector<char16_t> text(PATH_MAX + 1);
    // The buffer length is given in bytes: (PATH_MAX + 1) UTF-16 units times two.
    uint32_t length = static_cast<uint32_t>(text.size() * sizeof(char16_t));
    uint32_t type = 0;
    if (key_->ReadValue(u"AppPath", text.data(), length, &type) != 1 || type != platform::REG_SZ) return std::nullopt;
    return Utf16ToUtf8(std::u16string_view(text.data(), length));
}

bool CheckerSettings::WriteAppPath(const std::string& path) {
    if (!IsOpen()) return false;
    // The text is stored as UTF-16LE bytes with no terminator appended.
    return key_->handle().SetValue("AppPath", platform::REG_SZ, Utf16LeBytes(Utf8ToUtf16(path))) ==
           platform::ERROR_SUCCESS;
}

}  // namespace vantric::precheck
