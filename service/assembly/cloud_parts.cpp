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
    if (pipe.Send(kAppPipe, static_cast<uint16_t>(type), payload.data(), static_cast<uint32_t>(payload.size()), nullptr,
                  0, replyLength) != 0)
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

void RuntimeCloudEvents::AccountChanged(const AccountRecord& record) {
    SendToSessionApp(rt_, AppMsg::AccountInfo, RecordBytes(record));
    rt_.ui->SendAccountInfo(RecordBytes(record));
}

void RuntimeCloudEvents::ConnectionChanged(const ConnectionRecord& record) {
    SendToSessionApp(rt_, AppMsg::ConnectionInfo, RecordBytes(record));
    rt_.ui->SendConnectionInfo(RecordBytes(record));
}

void RuntimeCloudEvents::RelayStateChanged(uint8_t state) {
    SendToApp(*rt_.pipe, AppMsg::RelayState, std::span(&state, 1));
    rt_.ui->SendRelayState(state);
}

void RuntimeCloudEvents::VersionsChanged(const std::string& text) { rt_.ui->SendVersionInfo(text); }

void RuntimeCloudEvents::RemoveHostReport(const std::string& text) { rt_.ui->SendRemoveHostResult(text); }

void RuntimeCloudEvents::UpdateIceServers(const std::string& text) {
    if (!rt_.channel || !rt_.channel->api.updateIceServer) return;
    rt_.channel->api.updateIceServer(text.c_str(), static_cast<uint32_t>(text.size()));
}

CloudContext MakeCloudContext(ServiceRuntime& rt, platform::Store store, CloudEvents* events) {
    CloudContext c;
    c.store = std::move(store);
    c.readSettings = [&rt] { return rt.settings.Copy(); };
    c.osText = rt.osDescription;
    c.events = events;
    return c;
}

}  // namespace vantric::service
