// What the cloud account takes from the rest of the service. Every hook may be left unset:
// it then does nothing.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/null_object.h"
#include "base/runtime_config.h"
#include "common/settings/settings_record.h"
#include "platform/store/store.h"
#include "service/core/host/relay_control.h"
#include "service/core/host/cloud_records.h"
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

    // AppMsg::AccountInfo to the desktop app and UiAppMsg::AccountInfo to the UI program.
    std::function<void(const AccountRecord&)> accountChanged;
    // AppMsg::ConnectionInfo and UiAppMsg::ConnectionInfo.
    std::function<void(const ConnectionRecord&)> connectionChanged;
    // AppMsg::RelayState and UiAppMsg::RelayState with the state byte.
    std::function<void(uint8_t state)> relayStateChanged;
    // UiAppMsg::VersionInfo with the versions document text (compact, "\n").
    std::function<void(const std::string& text)> versionsChanged;
    // UiAppMsg::RemoveHostResult with the report text (compact, "\n").
    std::function<void(const std::string& text)> removeHostReport;
    // The relay tunnel: started with the servers a check-in brings, stopped when this PC's
    // host entry is removed. Never null.
    RelayControl* relay = &NullObject<RelayControl>();
    // RTCUpdateIceServer of the data-channel library: an IceServerConfig text.
    std::function<void(const std::string& text)> updateIceServers;
};

}  // namespace vantric::service
