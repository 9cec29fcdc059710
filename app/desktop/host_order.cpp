/*
 * Each host's synchronisation text is read as a UTC time and its age measured against `now`;
 * ordering and the offline test share that age, an unreadable time counting as the largest age.
 * With the limit of 60 seconds, an age of 60 is online and 61 offline.
 */
#include "app/desktop/host_order.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace vantric::desktop {
namespace {

int64_t AgeOrOldest(const app::CloudHostTarget& host, std::time_t now) {
    // The maximum value puts unreadable hosts last under the stable sort, in their given order,
    // and always past the offline limit.
    return SyncAgeSeconds(host.syncedAt, now).value_or(std::numeric_limits<int64_t>::max());
}

}  // namespace

std::optional<int64_t> SyncAgeSeconds(std::string_view syncedAt, std::time_t now) {
    std::istringstream in{std::string(syncedAt)};
    // The classic locale keeps parsing the same whatever the user's locale is.
    in.imbue(std::locale::classic());
    std::tm synced{};
    in >> std::get_time(&synced, "%Y-%m-%d %H:%M:%S");
    if (in.fail()) return std::nullopt;
    // Both sides as UTC: the age does not jump when local time changes.
    const std::time_t at = timegm(&synced);
    // A time ahead of `now` gives a negative age, which sorts first and never looks offline.
    return static_cast<int64_t>(now) - static_cast<int64_t>(at);
}

std::vector<app::CloudHostTarget> OrderBySyncAge(std::vector<app::CloudHostTarget> hosts, std::time_t now) {
    std::stable_sort(hosts.begin(), hosts.end(), [now](const app::CloudHostTarget& a, const app::CloudHostTarget& b) {
        return AgeOrOldest(a, now) < AgeOrOldest(b, now);
    });
    return hosts;
}

bool LooksOffline(const app::CloudHostTarget& host, std::time_t now) {
    return AgeOrOldest(host, now) > kOfflineAfterSeconds;
}

}  // namespace vantric::desktop
