// The order and the look of the account's hosts on the Computers page: the most recently
// synchronised first, and grey once a host has not synchronised for more than a minute.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "app/shell/viewer_sessions.h"

namespace vantric::desktop {

// A host is drawn as offline when its last synchronisation is older than this.
inline constexpr int64_t kOfflineAfterSeconds = 60;

// Seconds from `syncedAt` ("%Y-%m-%d %H:%M:%S", UTC) to `now`; nullopt when it does not parse.
std::optional<int64_t> SyncAgeSeconds(std::string_view syncedAt, std::time_t now);

// The hosts from the most recently synchronised to the oldest; equal ages keep their order,
// and hosts whose time does not parse count as the oldest.
std::vector<app::CloudHostTarget> OrderBySyncAge(std::vector<app::CloudHostTarget> hosts, std::time_t now);

// True when the host counts as offline (its time older than a minute or not readable).
bool LooksOffline(const app::CloudHostTarget& host, std::time_t now);

}  // namespace vantric::desktop
