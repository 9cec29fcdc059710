// What the cloud account takes from the rest of the service. Every part may be left as it
// is: it then does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/null_object.h"
#include "base/runtime_config.h"
#include "common/settings/settings_record.h"
#include "platform/store/store.h"
#include "service/core/ports/cloud_records.h"
#include "service/core/ports/relay_control.h"
#include "service/remote/cloud/cloud_events.h"
#include "service/remote/cloud/http_client.h"

namespace vantric::service {

// The one-byte states of AppMsg::RelayState and UiAppMsg::RelayState sent from here.
inline constexpr uint8_t kRelayStateOff = 0;
inline constexpr uint8_t kRelayStateSigningIn = 3;

struct CloudContext {
    // The registry store holding "hwid", "UCode", "HCode" and "ISCode".
    platform::Store store;
    // A copy of the current settings: szHostName, bAllowRemoteConnection and szApiBaseUrl.
    // Unset: no API base URL, so every cloud request fails without being sent.
    std::function<SettingsRecord()> readSettings;
    // The operating-system description sent with every check-in.
    std::string osText;
    // CA file and time-outs of every request.
    HttpOptions http = HttpOptions::FromConfig();
    // Default ICE servers (JSON array of {"url","username","credential"}); empty: none.
    std::string defaultIceServers = RuntimeConfig::Get().defaultIceServers;

    // The desktop app, the UI program and the data-channel library hear of changes. Never null.
    CloudEvents* events = &NullObject<CloudEvents>();
    // The relay tunnel: started with the servers a check-in brings, stopped when this PC's
    // host entry is removed. Never null.
    RelayControl* relay = &NullObject<RelayControl>();
};

}  // namespace vantric::service
