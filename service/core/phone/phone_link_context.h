// What the phone link takes from the rest of the service.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/runtime_config.h"
#include "common/settings/settings_record.h"
#include "platform/process/user_identity.h"

namespace vantric {
class PipeEndpoint;
namespace platform {
class Event;
}
}  // namespace vantric

namespace vantric::service {

class PhoneMessageSinks;

struct PhoneLinkContext {
    // A copy of the service's current settings (host name, visibility, allow list, ...).
    std::function<SettingsRecord()> readSettings;
    // The service's pipe endpoint, for messages to the desktop app.
    PipeEndpoint* pipe = nullptr;
    // Set when a LAN peer is added or a Bluetooth client goes away.
    platform::Event* peerListEvent = nullptr;
    // Hands a signalling text of a LAN peer to the data-channel library; empty while the
    // library is not bound.
    std::function<int(uint64_t clientId, uint64_t peerId, const char* text, uint32_t length)> rtcMessageFromPeer;
    // The parts of the service that phone messages reach (input, pads, sound, files, ...);
    // null selects sinks that do nothing.
    PhoneMessageSinks* sinks = nullptr;
    // This PC's hardware id (32 hexadecimal digits) for host-info answers; while it is not
    // set, host-info queries stay unanswered.
    std::function<std::string()> hardwareId;
    // The desktop user, whose rights files received from phones are written with; none
    // refuses them. Unset, they are written with this process's rights.
    std::function<std::optional<platform::UserIdentity>()> fileOwner;
    // Ports and bind address of the listeners; unset reads them from RuntimeConfig.
    std::optional<ServicePorts> ports;
    std::optional<std::string> bindAddress;
};

}  // namespace vantric::service
