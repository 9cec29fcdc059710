// Helpers shared by the settings tests: records with every field set, and comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "common/settings/settings_record.h"

namespace vantric::test {

inline ClientRecord Client(uint64_t id, std::string_view name) {
    ClientRecord entry{};
    entry.clientId = id;
    CopyToField(entry.name, name);
    return entry;
}

// A record whose every stored field differs between variant 0 and variant 1; szRegion is
// left empty because it is never stored.
inline SettingsRecord FilledRecord(int variant) {
    SettingsRecord r;
    InitSettingsRecord(r);
    const std::string tag = std::to_string(variant);
    r.core.bAutoStartup = variant;
    r.core.Connectivity = variant ? ConnectivityMode::AllowListElsePassword : ConnectivityMode::BlockAll;
    r.core.Visibility = variant ? VisibilityMode::Hidden : VisibilityMode::AllowListOnly;
    CopyToField(r.core.szPsw, "pw" + tag + "abcdefghijklmn");
    r.core.bUnplugXboxWhenDisconnect = variant;
    r.core.bUnplugDinputWhenDisconnect = 1 - variant;
    r.core.bUnplugDSUWhenDisconnect = variant;
    r.core.bGrantEasyAccess = 1 - variant;
    r.core.bAllowRemoteConnection = variant;
    CopyToField(r.core.szHostName, "host-" + tag);
    CopyToField(r.core.remoteDesktopEffect, variant ? "1080p" : "2160p");
    char16_t(*folders)[260] = &r.folders.szPicSavePath;
    for (int i = 0; i < 8; ++i) CopyToField(folders[i], "/home/u" + tag + "/folder" + std::to_string(i));
    const int entries = variant ? 2 : 3;
    for (int i = 0; i < entries; ++i)
        AppendAllowListEntry(r.allowList,
                             Client(0x1000u * (variant + 1) + i, "phone-" + tag + "-" + std::to_string(i)));
    return r;
}

inline bool SameAllowList(const AllowList& a, const AllowList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0) return false;
    return true;
}

// Same fixed part, folders and allow list (what the store keeps).
inline bool SameStoredFields(const SettingsRecord& a, const SettingsRecord& b) {
    return std::memcmp(&a.core, &b.core, sizeof a.core) == 0 &&
           std::memcmp(&a.folders, &b.folders, sizeof a.folders) == 0 && SameAllowList(a.allowList, b.allowList);
}

}  // namespace vantric::test
