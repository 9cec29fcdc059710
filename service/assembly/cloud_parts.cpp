#include "service/assembly/cloud_parts.h"

#include <unistd.h>

#include <span>

#include "base/log.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "service/core/host/service_runtime.h"
#include "service/core/ui/ui_app_messenger.h"

namespace vantric::service {
namespace {

template <typename Record>
std::span<const uint8_t> RecordBytes(const Record& record) {
    return {reinterpret_cast<const uint8_t*>(&record), sizeof record};
}

// The desktop app may not run; a message it misses is not repeated.
void SendToApp(PipeEndpoint& pipe, AppMsg type, std::span<const uint8_t> payload) {
    uint32_t replyLength = 0;
    if (pipe.Send(kAppPipe, static_cast<uint16_t>(type), payload.data(), static_cast<uint32_t>(payload.size()),
                  nullptr, 0, replyLength) != 0)
        VLOG_DEBUG("assembly", "message %u to the desktop app not delivered", static_cast<unsigned>(type));
}

// The records that carry the account's tokens and the relay key go only to a desktop app of
// the session's user (the service's own user while there is no session): another user's
// program serving the app pipe's name gets nothing.
void SendToSessionApp(ServiceRuntime& rt, AppMsg type, std::span<const uint8_t> payload) {
    const uid_t user = rt.SessionUid().value_or(geteuid());
    if (rt.pipe->SendToServerRunningAs(user, kAppPipe, static_cast<uint16_t>(type), payload.data(),
                                       static_cast<uint32_t>(payload.size())) != 0)
        VLOG_DEBUG("assembly", "message %u to the desktop app not delivered", static_cast<unsigned>(type));
}

}  // namespace

CloudContext MakeCloudContext(ServiceRuntime& rt, platform::Store store) {
    CloudContext c;
    c.store = std::move(store);
    c.readSettings = [&rt] { return rt.settings.Copy(); };
    c.osText = rt.osDescription;
    c.accountChanged = [&rt](const AccountRecord& record) {
        SendToSessionApp(rt, AppMsg::AccountInfo, RecordBytes(record));
        rt.ui->SendAccountInfo(RecordBytes(record));
    };
    c.connectionChanged = [&rt](const ConnectionRecord& record) {
        SendToSessionApp(rt, AppMsg::ConnectionInfo, RecordBytes(record));
        rt.ui->SendConnectionInfo(RecordBytes(record));
    };
    c.relayStateChanged = [&rt](uint8_t state) {
        SendToApp(*rt.pipe, AppMsg::RelayState, std::span(&state, 1));
        rt.ui->SendRelayState(state);
    };
    c.versionsChanged = [&rt](const std::string& text) { rt.ui->SendVersionInfo(text); };
    c.removeHostReport = [&rt](const std::string& text) { rt.ui->SendRemoveHostResult(text); };
    c.updateIceServers = [&rt](const std::string& text) {
        if (!rt.channel || !rt.channel->api.updateIceServer) return;
        rt.channel->api.updateIceServer(text.c_str(), static_cast<uint32_t>(text.size()));
    };
    return c;
}

}  // namespace vantric::service
