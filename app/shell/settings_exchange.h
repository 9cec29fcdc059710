// The settings page's exchange with the service: the record it opens on (ServiceOp
// GetSettings and GetUserFolders) and applying the page's edits (SetSettings, SetUserFolders,
// the autostart entry). Applying reads the service's record again and changes only what the
// page edits, so changes made meanwhile elsewhere (an allow-list entry added by a
// confirmation, the cloud alias as host name) are kept. The requests block: never called on
// the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "common/settings/settings_record.h"

namespace vantric::app {

class ServiceLink;

// What the settings page changes; everything else of the record stays as the service has it.
struct SettingsEdits {
    std::u16string hostName;
    std::optional<std::string> lanPassword;        // none: keep the stored password
    std::optional<ConnectivityMode> connectivity;  // none: keep the stored mode
    std::optional<VisibilityMode> visibility;
    std::optional<std::u16string> remoteDesktopEffect;  // none: keep the stored value
    std::u16string picSavePath;
    bool autoStart = false;
    std::set<uint64_t> removedClients;  // allow-list entries deleted on the page, by client id
};

// Writes the edits into the record. Texts are cut to their fields.
void ApplySettingsEdits(SettingsRecord& record, const SettingsEdits& edits);

// The service's settings and user folders; nullopt (logged) when either cannot be read whole.
std::optional<SettingsRecord> FetchSettings(ServiceLink& service);

enum class SettingsApplyStatus {
    Applied,
    ServiceUnreachable,   // the service could not be read, or did not take the record
    AutostartNotChanged,  // the rest was applied; bAutoStartup says what the entry is
};

struct SettingsApplyResult {
    SettingsApplyStatus status = SettingsApplyStatus::ServiceUnreachable;
    SettingsRecord record;  // what the service now holds (when something was applied)
};

// Switches the autostart entry; returns whether the entry exists afterwards.
using AutostartSwitch = std::function<bool(bool enable)>;

// Reads the service's record, applies the edits and the autostart switch, and sends the
// record and the user folders.
SettingsApplyResult ApplySettings(ServiceLink& service, const SettingsEdits& edits, const AutostartSwitch& autostart);

}  // namespace vantric::app
