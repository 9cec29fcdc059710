// The service's messages to the outside UI program on `quorel_pipe_ui_app`. Nobody reads a
// reply. While no program serves the pipe, a send fails at once and the message is dropped.
// Messages that carry tokens, passwords or the relay key (account, connection, settings)
// go only to a server running as the session user (checked on the connected socket).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/protocol/ui_app_msg.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::service {

class UiAppMessenger {
public:
    using SessionUid = std::function<std::optional<uid_t>()>;
    UiAppMessenger(PipeEndpoint& endpoint, SessionUid sessionUid)
        : endpoint_(endpoint), sessionUid_(std::move(sessionUid)) {}

    // Each returns true when the message was written.
    bool SendAccountInfo(std::span<const uint8_t> accountRecord);
    bool SendConnectionInfo(std::span<const uint8_t> connectionRecord);
    // At most kPeersInfoMaxBytes of the text are sent.
    bool SendPeersInfo(std::string_view text);
    bool SendVersionInfo(std::string_view json);
    bool SendRelayState(uint8_t state);
    bool SendSettingsChanged(std::span<const uint8_t> settingsBlob);
    // {"addr","name"} in compact form with "\n"; both empty without a radio.
    bool SendBluetoothInfo(std::string_view address, std::string_view name);
    // "\n" when the text is empty.
    bool SendAddressList(std::u16string_view addressText);
    bool SendRemoveHostResult(std::string_view json);

    // One message on its own connection; `secret` restricts the server to the session user.
    bool SendOnce(UiAppMsg type, std::span<const uint8_t> payload, bool secret);

private:
    PipeEndpoint& endpoint_;
    SessionUid sessionUid_;
};

// The compact JSON of UiAppMsg::BluetoothInfo.
std::string BluetoothInfoJson(std::string_view address, std::string_view name);

}  // namespace vantric::service
