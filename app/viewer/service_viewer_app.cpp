/*
 * Implements ViewerApp over the app's pipe endpoint: each request is one Send on the service pipe
 * into a reply buffer whose size the caller picks. The host name and the picture size setting
 * fetch and deserialize the whole settings blob on every call, and sign-in is read from the raw
 * account record. The language and the texts come from the values given to the constructor.
 */
#include "app/viewer/service_viewer_app.h"

#include <cstring>

#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/settings/settings_blob.h"
#include "common/settings/settings_record.h"

namespace vantric::viewer {
namespace {

// The signed-in user's e-mail address in the service's account record.
constexpr size_t kAccountEmailOffset = 132;
constexpr size_t kAccountEmailSize = 320;
constexpr uint32_t kAccountRecordSize = 2528;

// Fetches the settings blob and deserializes it into a freshly initialized record; nullopt when
// the request fails or deserialization returns nonzero.
std::optional<SettingsRecord> CurrentSettings(ViewerApp& app) {
    const std::optional<std::vector<uint8_t>> blob =
        app.RequestService(ServiceOp::GetSettings, {}, static_cast<uint32_t>(kSettingsBlobBufferSize));
    if (!blob) return std::nullopt;
    SettingsRecord record;
    InitSettingsRecord(record);
    if (DeserializeSettings(record, blob->data(), blob->size()) != 0) return std::nullopt;
    return record;
}

}  // namespace

ServiceViewerApp::ServiceViewerApp(PipeEndpoint& pipe, bool chinese, std::function<std::string(std::string_view)> texts)
    : pipe_(pipe), chinese_(chinese), texts_(std::move(texts)) {}

std::optional<std::vector<uint8_t>> ServiceViewerApp::RequestService(ServiceOp op, std::span<const uint8_t> payload,
                                                                     uint32_t replyCapacity) {
    // The reply buffer is allocated at full capacity before the send and is then cut to the
    // reported length, which is capped at replyCapacity, so the result never holds more than
    // replyCapacity bytes.
    std::vector<uint8_t> reply(replyCapacity);
    uint32_t length = 0;
    if (pipe_.Send(kServicePipe, static_cast<uint16_t>(op), payload.data(), static_cast<uint32_t>(payload.size()),
                   reply.data(), replyCapacity, length) != 0)
        return std::nullopt;
    reply.resize(std::min(length, replyCapacity));
    return reply;
}

std::u16string ServiceViewerApp::HostName() {
    const std::optional<SettingsRecord> settings = CurrentSettings(*this);
    // Empty when the settings cannot be fetched or read.
    return settings ? std::u16string(FieldText(settings->core.szHostName)) : std::u16string();
}

std::u16string ServiceViewerApp::RemoteDesktopEffect() {
    const std::optional<SettingsRecord> settings = CurrentSettings(*this);
    return settings ? std::u16string(FieldText(settings->core.remoteDesktopEffect)) : std::u16string();
}

bool ServiceViewerApp::SignedIn() {
    const std::optional<std::vector<uint8_t>> account = RequestService(ServiceOp::GetAccount, {}, kAccountRecordSize);
    // A failed request or a reply too short to hold the whole e-mail field counts as signed out;
    // otherwise signed in means the field's first byte is nonzero.
    return account && account->size() >= kAccountEmailOffset + kAccountEmailSize &&
           (*account)[kAccountEmailOffset] != 0;
}

}  // namespace vantric::viewer
