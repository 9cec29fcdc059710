/*
 * Handles one request from the service pipe. HandleServiceRequest checks the frame, refuses
 * guarded ops to callers that may not use them, and hands the rest to Dispatch. Dispatch calls the
 * service parts named in the process-wide context and writes the answer through Reply.
 * SetServiceRequestContext installs the context, and each request reads it atomically; while none
 * is set, requests get no reply. Reply bounds every write by MaxPipeMessageSize. Some ops write
 * nothing, and their caller gets an empty reply.
 */
#include "service/core/requests/service_request_handler.h"

#include <atomic>
#include <cstring>
#include <span>
#include <vector>

#include "base/byte_io.h"
#include "base/json_util.h"
#include "base/log.h"
#include "base/log_limit.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "common/protocol/camera_device_query.h"
#include "common/protocol/capture_op.h"
#include "common/protocol/service_op.h"
#include "common/screen/screen_layout.h"
#include "common/settings/registry_key.h"
#include "common/settings/settings_blob.h"
#include "common/settings/settings_store.h"
#include "service/core/digests/digests.h"
#include "service/core/requests/client_hwid.h"
#include "service/core/requests/copy_folder.h"
#include "service/core/requests/request_guard.h"
#include "service/core/screen/screen_stream.h"
#include "service/core/ui/ui_app_messenger.h"

namespace vantric::service {
namespace {

// This is read once per request; a request that arrives before it is set is dropped with an empty
// reply.
std::atomic<ServiceRequestContext*> g_context{nullptr};

// The failure byte of the ops that answer with 0xFF rather than 0.
constexpr uint8_t kFailure = 0xFF;
// The most bytes DisplaysChanged takes from the capture server's monitor list.
constexpr uint32_t kDisplaysReplyCapacity = 510;
// The UTF-16 characters of the path field in a WatchProcess request. With the 8-byte id first, the
// payload must hold at least 8 + 520 = 528 bytes.
constexpr uint32_t kWatchPathChars = 260;

// Writes the reply, never beyond the reply buffer (MaxPipeMessageSize bytes).
class Reply {
public:
    Reply(uint8_t* buffer, uint32_t& length) : buffer_(buffer), length_(length) {}
    void Byte(uint8_t b) { Bytes(&b, 1); }
    void Bytes(const void* data, size_t size) {
        // length_ only grows by at most room, so it never passes MaxPipeMessageSize and room never
        // goes negative. A 100-byte write with 40 bytes left keeps the first 40.
        const size_t room = MaxPipeMessageSize() - length_;
        if (size > room) {
            VLOG_WARN_LIMITED("requests", "reply of %zu bytes cut to %zu", size + length_, room + length_);
            size = room;
        }
        std::memcpy(buffer_ + length_, data, size);
        length_ += static_cast<uint32_t>(size);
    }
    void Text(std::string_view text) { Bytes(text.data(), text.size()); }
    void Utf16(std::u16string_view text) {
        // Each UTF-16 unit becomes 2 little-endian bytes; no terminating NUL is added.
        std::vector<uint8_t> bytes;
        ByteWriter writer(bytes);
        for (char16_t c : text) writer.U16Le(c);
        Bytes(bytes.data(), bytes.size());
    }
    // A body that does not fit is refused rather than cut.
    void BodyOrFailure(const std::optional<std::string>& body) {
        // An absent, empty or oversized body all become the single failure byte, so the client
        // never gets a partial body.
        if (!body || body->empty() || body->size() > MaxPipeMessageSize()) {
            Byte(kFailure);
            return;
        }
        Text(*body);
    }

private:
    uint8_t* buffer_;
    uint32_t& length_;
};

std::string NarrowText(std::span<const uint8_t> payload) {
    if (payload.empty()) return {};
    const char* text = reinterpret_cast<const char*>(payload.data());
    // The text ends at the first NUL or at the payload's end, whichever comes first, so an
    // unterminated payload is still read.
    return std::string(text, strnlen(text, payload.size()));
}

// Reads UTF-16 texts ended by NUL, one after the other.
std::optional<std::u16string> NextUtf16(ByteReader& reader) {
    std::u16string text;
    // A text whose NUL is missing before the data ends gives nullopt, and so does a single
    // leftover byte.
    while (reader.Remaining() >= 2) {
        const char16_t c = reader.U16Le();
        if (c == 0) return text;
        text.push_back(c);
    }
    return std::nullopt;
}

// [decision][ClientRecord]: 0 refuses, 1 and 2 grant the access the peer asked for; the
// remote-desktop host answers the peer and tells the desktop app.
// true when the peer waited for the answer and took it.
bool AnswerConnection(ServiceRequestContext& ctx, std::span<const uint8_t> payload) {
    // Only the decision byte and the 8-byte little-endian peer id that begins the record are read,
    // but the whole record must be present.
    if (payload.size() < 1 + sizeof(ClientRecord)) return false;
    ByteReader reader(payload.data(), payload.size());
    const uint8_t decision = reader.U8();
    const uint64_t peerId = reader.U64Le();
    // Decisions 1 and 2 both become a grant; a value above 2 is rejected without reaching the
    // host.
    if (decision > 2) return false;
    return ctx.remoteHost->AnswerConnection(peerId, decision != 0);
}

void DisplaysChanged(ServiceRequestContext& ctx) {
    std::vector<uint8_t> monitors(kDisplaysReplyCapacity);
    uint32_t length = 0;
    // A failed query sends nothing. On success only the length bytes the capture server wrote are
    // forwarded, after the two-byte prefix.
    if (ctx.pipe->Send(kCaptureServerPipe, static_cast<uint16_t>(CaptureOp::ListMonitors), nullptr, 0, monitors.data(),
                       kDisplaysReplyCapacity, length) != 0)
        return;
    std::vector<uint8_t> message = {0x04, 0x0B};
    message.insert(message.end(), monitors.begin(), monitors.begin() + length);
    ctx.channel->Broadcast(message);
}

void CopyFolder(std::span<const uint8_t> payload, const platform::PeerCredentials& peer, Reply& reply) {
    ByteReader reader(payload.data(), payload.size());
    const std::optional<std::u16string> source = NextUtf16(reader);
    // The target is read only when the source parsed, and both must be non-empty.
    const std::optional<std::u16string> target = source ? NextUtf16(reader) : std::nullopt;
    if (!target || source->empty() || target->empty()) {
        reply.Byte(0);
        return;
    }
    // The copy runs with the pipe peer's uid and gid rather than the service's own rights.
    const bool ok = CopyFolderFiles(Utf16ToUtf8(*source), Utf16ToUtf8(*target), peer.uid, peer.gid);
    reply.Byte(ok ? 1 : 0);
}

// The path the client sends is not read: the watcher takes the process's own program.
void WatchProcess(ServiceRequestContext& ctx, std::span<const uint8_t> payload, Reply& reply) {
    if (payload.size() < 8 + kWatchPathChars * 2 || !ctx.watchProcess) {
        reply.Byte(0);
        return;
    }
    ByteReader reader(payload.data(), payload.size());
    const uint64_t id = reader.U64Le();
    // An id of 0 or above INT32_MAX is refused before the narrowing cast to pid_t.
    if (id == 0 || id > static_cast<uint64_t>(INT32_MAX)) {
        reply.Byte(0);
        return;
    }
    reply.Byte(ctx.watchProcess(static_cast<pid_t>(id)) ? 1 : 0);
}

void LoginAnswer(const CheckInAnswer& answer, Reply& reply) {
    if (answer.ok) {
        reply.Byte(1);
        return;
    }
    reply.Byte(0);
    // On failure the error text follows the 0 byte and ends with its own NUL; with no text, the
    // reply is the single 0.
    if (!answer.error.empty()) {
        reply.Text(answer.error);
        reply.Byte(0);
    }
}

// The record byte for byte, as its layout is fixed.
template <typename Record>
void SendRecord(const Record& record, Reply& reply) {
    // The object's memory is copied as it is, so the reply carries the record's in-memory layout,
    // padding included.
    reply.Bytes(&record, sizeof record);
}

std::optional<Json::Value> ParseJsonPayload(std::span<const uint8_t> payload) {
    return ParseJson(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

void Dispatch(ServiceRequestContext& ctx, ServiceOp op, std::span<const uint8_t> payload,
              const PipeRequestContext& request, Reply& reply) {
    ServiceParts& parts = *ctx.parts;
    // Each case writes at most one answer. Cases that return without writing leave replyLength at
    // 0.
    switch (op) {
        case ServiceOp::DevicesChanged:
            ctx.radio->RestartBluetooth();
            parts.modules->RebindAudio();
            return;
        case ServiceOp::GetAddressText: {
            const std::u16string text = ctx.radio->AddressText();
            // An empty address text is answered with a newline rather than an empty reply.
            text.empty() ? reply.Text("\n") : reply.Utf16(text);
            return;
        }
        case ServiceOp::GetBluetoothRadio: {
            const std::u16string radio = ctx.radio->RadioText();
            // An empty radio text is sent as the character 0.
            radio.empty() ? reply.Text("0") : reply.Utf16(radio);
            return;
        }
        case ServiceOp::GetCaptureOptions: {
            uint8_t options[screen::kCaptureOptionsBytes] = {};
            if (CurrentCaptureOptions(options)) {
                reply.Bytes(options, sizeof options);
            } else {
                reply.Byte(0);
            }
            return;
        }
        case ServiceOp::CopyFolderFiles: CopyFolder(payload, request.peer, reply); return;
        case ServiceOp::WatchProcess: WatchProcess(ctx, payload, reply); return;
        case ServiceOp::Login: {
            const std::string email = NarrowText(payload);
            const size_t rest = std::min(payload.size(), email.size() + 1);
            LoginAnswer(ctx.cloud->LogIn(email, NarrowText(payload.subspan(rest))), reply);
            return;
        }
        case ServiceOp::GoogleLogin: LoginAnswer(ctx.cloud->GoogleLogIn(NarrowText(payload)), reply); return;
        case ServiceOp::GetAccount: SendRecord(ctx.cloud->Account(), reply); return;
        case ServiceOp::Logout: ctx.cloud->LogOutUser(); return;
        case ServiceOp::OpenInputDevices: parts.modules->OpenInputDevices(); return;
        // Here the host's answer is dropped and nothing is written; AnswerWaitingParty below sends
        // it back as a byte.
        case ServiceOp::AnswerConnection: AnswerConnection(ctx, payload); return;
        case ServiceOp::AnswerWaitingParty: reply.Byte(AnswerConnection(ctx, payload) ? 1 : 0); return;
        // After renewing, the case falls through and sends the renewed connection record.
        case ServiceOp::RenewConnectionPassword: ctx.cloud->RenewConnectionPassword(); [[fallthrough]];
        case ServiceOp::GetConnectionInfo: SendRecord(ctx.cloud->Connection(), reply); return;
        case ServiceOp::GetRelayState: reply.Byte(parts.relay->State()); return;
        case ServiceOp::RefreshAddresses: {
            ctx.radio->RefreshIpv4Address();
            // The address text is cut to 1024 UTF-16 units before it is sent.
            std::u16string text = ctx.radio->AddressText().substr(0, 1024);
            text.empty() ? reply.Text("\n") : reply.Utf16(text);
            return;
        }
        case ServiceOp::StartRelay: parts.relay->Start(); return;
        case ServiceOp::StopRelay: parts.relay->Stop(); return;
        case ServiceOp::AppStarted:
            if (ctx.setPhoneTraffic) ctx.setPhoneTraffic(true);
            return;
        case ServiceOp::ProjectorToPeer:
            if (const std::optional<uint64_t> peer = ctx.remoteHost->ProjectorPeer()) ctx.channel->Send(*peer, payload);
            return;
        case ServiceOp::DisplaysChanged: DisplaysChanged(ctx); return;
        case ServiceOp::GetHardwareId: {
            const std::string& id = parts.hardwareId;
            // Only a 32-character id is sent; any other length gives the failure byte.
            id.size() == 32 ? reply.Text(id) : reply.Byte(kFailure);
            return;
        }
        case ServiceOp::GetIceServers: {
            const std::string config = ctx.cloud->IceServerConfig();
            config.empty() ? reply.Byte(0) : reply.Text(config);
            return;
        }
        case ServiceOp::ListCloudHosts: reply.BodyOrFailure(ctx.cloud->HostList()); return;
        case ServiceOp::GetCredential: reply.BodyOrFailure(ctx.cloud->AccountCredential()); return;
        case ServiceOp::HashSha256: {
            uint8_t digest[32];
            uint32_t digestLength = sizeof digest;
            Sha256Digest(payload.data(), static_cast<uint32_t>(payload.size()), digest, digestLength)
                ? reply.Bytes(digest, sizeof digest)
                : reply.Byte(0);
            return;
        }
        case ServiceOp::LookupHost: {
            const std::string id = NarrowText(payload);
            if (!IsValidHostId(id)) {
                reply.Byte(kFailure);
                return;
            }
            reply.BodyOrFailure(ctx.cloud->HostLookUp(id));
            return;
        }
        case ServiceOp::ListEmulators: {
            const std::vector<uint8_t> records = parts.emulators->Records();
            // The records are sent only when the list is non-empty and made of whole records;
            // otherwise the answer is 0.
            records.empty() || records.size() % kEmulatorRecordSize != 0 ? reply.Byte(0)
                                                                         : reply.Bytes(records.data(), records.size());
            return;
        }
        case ServiceOp::SaveEmulator:
            // The payload must hold exactly two records, which go to Save as two pointers: the
            // first record and the one after it.
            if (payload.size() == 2 * kEmulatorRecordSize)
                parts.emulators->Save(payload.data(), payload.data() + kEmulatorRecordSize);
            return;
        case ServiceOp::DeleteEmulator:
            if (!payload.empty()) parts.emulators->Delete(payload[0]);
            return;
        case ServiceOp::GetSettings: {
            std::vector<uint8_t> blob(kSettingsBlobBufferSize);
            uint32_t n;
            {
                std::lock_guard guard(ctx.settings->lock);
                n = SerializeSettings(ctx.settings->record, blob);
            }
            n == 0 ? reply.Byte(0) : reply.Bytes(blob.data(), n);
            return;
        }
        case ServiceOp::SetSettings: {
            std::lock_guard guard(ctx.settings->lock);
            // A blob that does not deserialize makes the case return without saving, and no answer
            // is written either way.
            if (DeserializeSettings(ctx.settings->record, payload.data(), payload.size()) != 0) return;
            // The cloud requests and their tokens go to the API base URL, so it comes from the
            // region and never from a client's blob.
            SetApiBaseUrl(ctx.settings->record);
            SaveSettings(ctx.settings->record);
            return;
        }
        case ServiceOp::IsAppPathMissing: {
            RegistryKey key(platform::RegistryRoot::LocalMachine, kSettingsKeyPath);
            std::vector<uint8_t> value(524);
            uint32_t length = static_cast<uint32_t>(value.size());
            // The answer is inverted: 0 when AppPath could be read, 1 when the key or the value is
            // missing.
            reply.Byte(key.IsOpen() && key.ReadValueA("AppPath", value.data(), length) == 1 ? 0 : 1);
            return;
        }
        case ServiceOp::SetUserFolders: {
            // Only a payload of exactly the UserFolders size is taken; it is copied byte for byte
            // over the stored folders and saved.
            if (payload.size() != sizeof(UserFolders)) return;
            std::lock_guard guard(ctx.settings->lock);
            std::memcpy(&ctx.settings->record.folders, payload.data(), sizeof(UserFolders));
            SaveSettings(ctx.settings->record);
            return;
        }
        case ServiceOp::GetUserFolders: {
            UserFolders folders;
            {
                std::lock_guard guard(ctx.settings->lock);
                folders = ctx.settings->record.folders;
            }
            reply.Bytes(&folders, sizeof folders);
            return;
        }
        case ServiceOp::GetClientHwid: {
            const auto id = GetClientHwid();
            id ? reply.Bytes(id->data(), id->size()) : reply.Byte(0);
            return;
        }
        case ServiceOp::GetPeersInfo: {
            const std::string text = ctx.channel->PeersInfo(MaxPipeMessageSize());
            text.empty() ? reply.Byte(0) : reply.Bytes(text.data(), text.size());
            return;
        }
        case ServiceOp::GetApiBase: {
            std::string url;
            {
                std::lock_guard guard(ctx.settings->lock);
                // An empty API base is first filled in by SetApiBaseUrl under the same lock, then
                // read.
                if (ctx.settings->record.szApiBaseUrl[0] == 0) SetApiBaseUrl(ctx.settings->record);
                url = std::string(FieldText(ctx.settings->record.szApiBaseUrl));
            }
            url.empty() ? reply.Byte(0) : reply.Text(url);
            return;
        }
        case ServiceOp::RequestVersionInfo:
            if (const auto document = ctx.cloud->VersionsDocument(); document && ctx.ui)
                ctx.ui->SendVersionInfo(*document);
            return;
        case ServiceOp::UpdateHostAlias: reply.BodyOrFailure(ctx.cloud->AliasUpdate()); return;
        case ServiceOp::RequestBluetoothInfo:
            if (!ctx.radio->SendBluetoothInfoToUi() && ctx.ui) ctx.ui->SendBluetoothInfo("", "");
            return;
        case ServiceOp::RequestAddressList:
            if (ctx.ui) ctx.ui->SendAddressList(ctx.radio->AddressText());
            return;
        case ServiceOp::DisconnectPeer:
            if (payload.size() < 8) return;
            // The peer id is the payload's first 8 bytes, little-endian; shorter payloads are
            // ignored.
            ctx.remoteHost->DisconnectPeer(ByteReader(payload.data(), payload.size()).U64Le());
            return;
        // The answer is 0 when the payload parses as JSON and 0xFF otherwise; nothing else is done
        // with it.
        case ServiceOp::ParseGameProfile: reply.Byte(ParseJsonPayload(payload) ? 0 : kFailure); return;
        case ServiceOp::RemoveCloudHost: {
            const std::string id = NarrowText(payload);
            if (IsValidHostId(id)) ctx.cloud->RemoveHostEntry(id);
            return;
        }
        case ServiceOp::InstallGame:
        case ServiceOp::RemoveGame:
        case ServiceOp::ExtractArchive: {
            if (!ParseJsonPayload(payload)) {
                reply.Byte(kFailure);
                return;
            }
            const std::string json(reinterpret_cast<const char*>(payload.data()), payload.size());
            // The JSON text goes to the chosen games operation with the peer's credentials, and
            // its result is sent as one byte.
            reply.Byte(op == ServiceOp::InstallGame  ? parts.games->Install(json, request.peer)
                       : op == ServiceOp::RemoveGame ? parts.games->Remove(json, request.peer)
                                                     : parts.games->Extract(json, request.peer));
            return;
        }
        case ServiceOp::VirtualCameraStart:
        case ServiceOp::VirtualCameraStop: {
            if (payload.size() < 8) return;
            const uint64_t handle = ByteReader(payload.data(), payload.size()).U64Le();
            // The handle is mapped to the peer that owns it; an unknown handle sends nothing.
            const std::optional<uint64_t> peer = ctx.channel->PeerOfCamera(handle);
            if (!peer) return;
            const uint8_t message[] = {0x03, static_cast<uint8_t>(op == ServiceOp::VirtualCameraStart ? 0x09 : 0x0A)};
            ctx.channel->Send(*peer, message);
            return;
        }
        case ServiceOp::CameraDeviceReady: {
            const std::optional<CameraDeviceQuery> camera = ParseCameraDeviceQuery(payload);
            // A payload that does not parse counts as a missing device.
            reply.Byte(camera && parts.cameraDevices->DeviceReady(*camera) ? kCameraDeviceReady : kCameraDeviceMissing);
            return;
        }
    }
    // Types without an action (4, 5, 11, 26-31): no reply.
}

// The answer of a guarded op refused to its sender: one byte 0 where the sender reads.
void Refuse(ServiceOp op, uid_t uid, Reply& reply) {
    VLOG_WARN_LIMITED("requests", "request %u from uid %u refused", static_cast<unsigned>(op),
                      static_cast<unsigned>(uid));
    // Only the ops listed here get an answer when refused: 0 for most, 0xFF for GetCredential.
    // Other refused ops get an empty reply.
    switch (op) {
        case ServiceOp::CopyFolderFiles:
        case ServiceOp::GetAccount:
        case ServiceOp::GetConnectionInfo:
        case ServiceOp::RenewConnectionPassword:
        case ServiceOp::GetSettings:
        case ServiceOp::AnswerWaitingParty:
        case ServiceOp::CameraDeviceReady: reply.Byte(0); return;
        case ServiceOp::GetCredential: reply.Byte(kFailure); return;
        default: return;
    }
}

}  // namespace

void SetServiceRequestContext(ServiceRequestContext* context) { g_context.store(context); }

void HandleServiceRequest(const uint8_t* message, uint32_t length, uint8_t* replyBuffer, uint32_t& replyLength,
                          PipeRequestContext& request) {
    // replyLength is reset first, so every early return leaves an empty reply.
    replyLength = 0;
    ServiceRequestContext* ctx = g_context.load();
    // Shorter than a type: the connection probe.
    if (length < 2 || !ctx) return;
    ByteReader reader(message, length);
    const uint16_t type = reader.U16Le();
    // Types above kLastServiceOp are dropped before the cast to ServiceOp.
    if (type > kLastServiceOp) return;
    std::span<const uint8_t> payload;
    // A message that has a type but is shorter than the header carries no payload and is
    // dispatched with an empty span.
    if (length >= kPipeMessageHeaderSize) {
        const uint32_t field = reader.U32Le();
        // The payload is what arrived; a frame whose length field says otherwise is refused.
        if (field != length - kPipeMessageHeaderSize) {
            VLOG_WARN_LIMITED("requests", "request %u: length field %u, but %u payload bytes; refused", type, field,
                              length - kPipeMessageHeaderSize);
            return;
        }
        payload = std::span<const uint8_t>(message + kPipeMessageHeaderSize, field);
    }
    const ServiceOp op = static_cast<ServiceOp>(type);
    Reply reply(replyBuffer, replyLength);
    // The session user is looked up only for guarded ops, afresh on each request. Without a
    // sessionUid callback, only root and the service's own user pass.
    if (IsGuardedOp(op) &&
        !PeerMayUseGuardedOps(request.peer.uid, ctx->sessionUid ? ctx->sessionUid() : std::nullopt)) {
        Refuse(op, request.peer.uid, reply);
        return;
    }
    Dispatch(*ctx, op, payload, request, reply);
}

}  // namespace vantric::service
