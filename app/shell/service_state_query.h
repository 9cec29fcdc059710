// The desktop app's one question to the service once it runs: this PC's hardware id, the
// connection and account records, a refresh of the address list, and the relay's state.
// Blocks on the service: runs off the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/protocol/cloud_records.h"

namespace vantric::app {

class ServiceLink;

// Each member is set only when its request got a whole answer.
struct ServiceState {
    std::optional<std::string> hardwareId;  // 32 hexadecimal digits
    std::optional<ConnectionRecord> connection;
    std::optional<AccountRecord> account;
    std::optional<uint8_t> relayState;
};

// GetHardwareId, GetConnectionInfo, GetAccount, RefreshAddresses (answer unused),
// GetRelayState, in this order.
ServiceState QueryServiceState(ServiceLink& service);

}  // namespace vantric::app
