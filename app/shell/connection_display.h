// What the connection page shows of this PC's cloud connection: the connection ID and
// password, and the relay's status dot and title.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/protocol/cloud_records.h"
#include "common/settings/settings_record.h"

namespace vantric::app {

// Shown in place of the ID and the password while they are not to be shown.
inline constexpr char kNoConnectionData[] = "------";

// The characters of the host id field up to 12, NULs skipped, grouped in threes from the
// right with single spaces: "ABCDEFGHIJ" -> "A BCD EFG HIJ".
std::string FormatConnectionId(std::string_view hostIdField);

struct ConnectionFields {
    std::string id;
    std::string password;
};

// The ID and password only when the record has a host id, a user is signed in and remote
// connections are allowed; otherwise kNoConnectionData in both.
ConnectionFields ShownConnectionFields(const ConnectionRecord& connection, const AccountRecord& account,
                                       const SettingsRecord& settings);

// The relay's states as the service reports them.
inline constexpr uint8_t kRelayOff = 0;

// Pictures of the relay's status dot.
inline constexpr int kRelayOnlineImage = 251;
inline constexpr int kRelayOffImage = 252;
inline constexpr int kRelayConnectingImage = 253;

struct RelayView {
    int image = 0;
    // The language key of the title; empty: the title stays as it is.
    std::u16string_view titleKey;
};

// The dot and title of a relay state: 0 off (its title says why), 1 connecting, 2 online;
// nullopt for other values (nothing changes).
std::optional<RelayView> RelayViewFor(uint8_t state, bool signedIn);

}  // namespace vantric::app
