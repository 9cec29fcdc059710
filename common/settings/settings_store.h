// Loading and saving the settings record under HKEY_LOCAL_MACHINE SOFTWARE\Quorel\Vantric
// (values) and its \AllowListById subkey (one value per client, see allow_list_store.h).
#pragma once

#include <string_view>

#include "common/settings/settings_record.h"
#include "platform/store/store.h"

namespace vantric {

inline constexpr std::u16string_view kSettingsKeyPath = u"SOFTWARE\\Quorel\\Vantric";
inline constexpr std::u16string_view kAllowListByIdKeyPath = u"SOFTWARE\\Quorel\\Vantric\\AllowListById";
// The allow list's earlier layout, read once.
inline constexpr std::u16string_view kAllowListKeyPath = u"SOFTWARE\\Quorel\\Vantric\\AllowList";

// Fills the record from the store; values that are absent, of the wrong type or of the
// wrong size take their defaults. Returns 0, or -1 (logged) when the store or the keys
// could not be opened; the fields are then at their defaults.
int LoadSettings(SettingsRecord& record, const platform::Store& store);
int LoadSettings(SettingsRecord& record);

// Writes the record (values and allow list) in one transaction. Returns 1, or 0 (logged)
// when nothing was written.
int SaveSettings(const SettingsRecord& record, const platform::Store& store);
int SaveSettings(const SettingsRecord& record);

// Sets szApiBaseUrl from szRegion: "https://" + the China or the global API host of the
// runtime configuration ("cn" selects China); empty when that host is not configured.
void SetApiBaseUrl(SettingsRecord& record);

}  // namespace vantric
