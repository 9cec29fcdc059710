// The two values of the settings key the checker reads and writes: "bDisableDriver" (a DWORD;
// non-zero asks for the drivers to be removed) and "AppPath" (REG_SZ, the checker's own full
// path, without a terminator; the service takes its absence for a first run).
#pragma once

#include <optional>
#include <string>

#include "common/settings/registry_key.h"
#include "platform/store/store.h"

namespace vantric::precheck {

class CheckerSettings {
public:
    // Opens (and creates) the settings key in the store at storePath; when that fails the
    // key is closed and `error` says why.
    CheckerSettings(const std::string& storePath, std::string& error);

    bool IsOpen() const { return key_ && key_->IsOpen(); }
    // Absent, unreadable or a closed key: false.
    bool DriversDisabled() const;
    // The stored text, or nothing when it is absent, not a text or the key is closed.
    std::optional<std::string> AppPath() const;
    bool WriteAppPath(const std::string& path);

private:
    platform::Store store_;
    std::optional<RegistryKey> key_;
};

}  // namespace vantric::precheck
