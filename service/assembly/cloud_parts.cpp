#include "service/assembly/cloud_parts.h"

#include <unistd.h>

#include <span>

#include "base/log.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "platform/sync/named_thread.h"
#include "service/core/host/service_runtime.h"
#include "service/core/ui/ui_app_messenger.h"
#include "service/remote/cloud/cloud_account.h"
#include "service/remote/cloud/digests.h"
#include "service/remote/cloud/host_api.h"

namespace vantric::service {
namespace {

template <typename Record>
std::span<const uint8_t> RecordBytes(const Record& record) {
    return {reinterpret_cast<const uint8_t*>(&record), sizeof record};
}

template <typename Record>
std::vector<uint8_t> RecordCopy(const Record& record) {
    const std::span<const uint8_t> bytes = RecordBytes(record);
    return {bytes.begin(), bytes.end()};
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

CheckInAnswer ToAnswer(int32_t result, std::string errorText) {
    CheckInAnswer answer;
    answer.ok = result == CheckinResult::Ok;
    if (result == CheckinResult::ServerMessage || result == CheckinResult::ServerError)
        answer.error = std::move(errorText);
    return answer;
}

// The body of a cloud request that succeeded; nullopt otherwise.
template <typename Request>
std::optional<std::string> BodyOf(const std::atomic<CloudAccount*>& account, Request request) {
    CloudAccount* cloud = account.load();
    if (!cloud) return std::nullopt;
    std::string body;
    if (request(*cloud, body) != 0) return std::nullopt;
    return body;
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

void SetCloudParts(ServiceParts& parts, const std::atomic<CloudAccount*>& account, std::string hardwareId) {
    const std::atomic<CloudAccount*>* cloud = &account;
    parts.login = [cloud](const std::string& email, const std::string& password) {
        CloudAccount* a = cloud->load();
        if (!a) return CheckInAnswer{};
        std::string error;
        const int32_t result = a->CheckIn(email, password, std::nullopt, error);
        return ToAnswer(result, std::move(error));
    };
    parts.googleLogin = [cloud](const std::string& token) {
        CloudAccount* a = cloud->load();
        if (!a) return CheckInAnswer{};
        std::string error;
        const int32_t result = a->CheckIn(std::nullopt, std::nullopt, token, error);
        return ToAnswer(result, std::move(error));
    };
    parts.logout = [cloud] {
        if (CloudAccount* a = cloud->load()) LogOut(*a);
    };
    parts.accountRecord = [cloud] {
        CloudAccount* a = cloud->load();
        return a ? RecordCopy(a->Account()) : std::vector<uint8_t>(kAccountRecordSize);
    };
    parts.connectionRecord = [cloud] {
        CloudAccount* a = cloud->load();
        return a ? RecordCopy(a->Connection()) : std::vector<uint8_t>(kConnectionRecordSize);
    };
    parts.renewConnectionPassword = [cloud] {
        if (CloudAccount* a = cloud->load()) a->GenerateConnectionPassword();
    };
    parts.hardwareId = [id = std::move(hardwareId)] { return id; };
    parts.iceServerConfig = [cloud] {
        CloudAccount* a = cloud->load();
        return a ? a->BuildIceServerConfig() : std::string();
    };
    parts.listCloudHosts = [cloud] { return BodyOf(*cloud, ListCloudHosts); };
    parts.credential = [cloud] { return BodyOf(*cloud, RequestAccountCredential); };
    parts.lookupHost = [cloud](const std::string& hostId) {
        return BodyOf(*cloud, [&hostId](const CloudAccount& a, std::string& body) {
            return LookUpCloudHost(a, hostId, body);
        });
    };
    parts.updateHostAlias = [cloud] { return BodyOf(*cloud, UpdateHostAlias); };
    // The removal's report reaches the UI program from its own thread.
    parts.removeCloudHost = [cloud](const std::string& hostId) {
        CloudAccount* a = cloud->load();
        if (!a) return;
        platform::StartDetachedThread("host removal", [a, hostId] { RemoveHost(*a, hostId); });
    };
    parts.versionsDocument = [cloud]() -> std::optional<std::string> {
        CloudAccount* a = cloud->load();
        if (!a) return std::nullopt;
        std::string text = a->VersionsText();
        if (text.empty()) return std::nullopt;
        return text;
    };
    parts.sha256 = [](const uint8_t* bytes, uint32_t length) -> std::optional<std::vector<uint8_t>> {
        std::vector<uint8_t> digest(32);
        uint32_t digestLength = static_cast<uint32_t>(digest.size());
        if (Sha256Digest(bytes, length, digest.data(), digestLength)) return std::nullopt;
        return digest;
    };
}

}  // namespace vantric::service
