// What the cloud account tells the rest of the service. By default nobody listens.
#pragma once

#include <cstdint>
#include <string>

#include "service/core/ports/cloud_records.h"

namespace vantric::service {

class CloudEvents {
public:
    virtual ~CloudEvents() = default;

    // AppMsg::AccountInfo to the desktop app and UiAppMsg::AccountInfo to the UI program.
    virtual void AccountChanged(const AccountRecord& record) {}
    // AppMsg::ConnectionInfo and UiAppMsg::ConnectionInfo.
    virtual void ConnectionChanged(const ConnectionRecord& record) {}
    // AppMsg::RelayState and UiAppMsg::RelayState with the state byte.
    virtual void RelayStateChanged(uint8_t state) {}
    // UiAppMsg::VersionInfo with the versions document text (compact, "\n").
    virtual void VersionsChanged(const std::string& text) {}
    // UiAppMsg::RemoveHostResult with the report text (compact, "\n").
    virtual void RemoveHostReport(const std::string& text) {}
    // RTCUpdateIceServer of the data-channel library: an IceServerConfig text.
    virtual void UpdateIceServers(const std::string& text) {}
};

}  // namespace vantric::service
