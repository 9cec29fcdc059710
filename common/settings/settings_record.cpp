/*
 * Resets a settings record and keeps its fixed-size texts terminated when they come from outside.
 */
#include "common/settings/settings_record.h"

#include <cstring>

namespace vantric {

void InitSettingsRecord(SettingsRecord& record) {
    std::memset(&record.core, 0, sizeof record.core);
    std::memset(&record.folders, 0, sizeof record.folders);
    std::memset(record.szApiBaseUrl, 0, sizeof record.szApiBaseUrl);
    record.allowList.clear();
    record.SettingsValueNames = kSettingsValueNames;
}

bool AppendAllowListEntry(AllowList& list, const ClientRecord& entry) {
    if (list.size() >= kMaxAllowListEntries) return false;
    list.push_back(entry);
    // Terminates the stored copy; the caller's entry is left as it was.
    list.back().name[std::size(entry.name) - 1] = u'\0';
    return true;
}

void TerminateTextFields(SettingsCore& core) {
    core.szRegion[std::size(core.szRegion) - 1] = u'\0';
    // szPsw is narrow, so its last index is sizeof − 1; the others count char16_t elements.
    core.szPsw[sizeof core.szPsw - 1] = '\0';
    core.szHostName[std::size(core.szHostName) - 1] = u'\0';
    core.remoteDesktopEffect[std::size(core.remoteDesktopEffect) - 1] = u'\0';
}

}  // namespace vantric
