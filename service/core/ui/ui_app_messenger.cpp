/*
 * Sends one-way messages to the outside UI program, each on its own connection through SendOnce.
 * The public senders turn their arguments into payload bytes (raw text, a one-byte state, compact
 * JSON or little-endian UTF-16) and choose whether the message is secret. Plain messages go
 * through the endpoint's Send. Secret ones open the UI pipe's socket themselves, check that its
 * server runs as the uid the SessionUid callback gives, and write header and payload directly.
 */
#include "service/core/ui/ui_app_messenger.h"

#include <vector>

#include "base/byte_io.h"
#include "base/json_util.h"
#include "base/log.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "platform/ipc/message_socket.h"

namespace vantric::service {
namespace {

// Views the text's bytes without copying, so the text must outlive the send; each caller passes
// the view straight to SendOnce.
std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string BluetoothInfoJson(std::string_view address, std::string_view name) {
    Json::Value info(Json::objectValue);
    info["addr"] = std::string(address);
    info["name"] = std::string(name);
    return WriteCompactJson(info);
}

bool UiAppMessenger::SendOnce(UiAppMsg type, std::span<const uint8_t> payload, bool secret) {
    // Checked before the secret branch, so an oversized payload is refused on both paths; header
    // and payload must fit in one maximum message together.
    if (payload.size() > MaxPipeMessageSize() - kPipeMessageHeaderSize) {
        VLOG_WARN("ui", "message %u of %zu bytes does not fit; not sent", static_cast<unsigned>(type), payload.size());
        return false;
    }
    if (!secret) {
        uint32_t replyLength = 0;
        return endpoint_.Send(kUiAppPipe, static_cast<uint16_t>(type), payload.data(),
                              static_cast<uint32_t>(payload.size()), nullptr, 0, replyLength) == 0;
    }
    // With no callback, or no session user known, a secret message is never sent.
    const std::optional<uid_t> allowed = sessionUid_ ? sessionUid_() : std::nullopt;
    if (!allowed) return false;
    platform::OpenResult opened =
        platform::MessageSocket::OpenPath(endpoint_.PeerPipePath(kUiAppPipe), kPipeBusyWaitMs);
    if (opened.status != platform::OpenStatus::Ok) return false;
    platform::PeerCredentials server;
    // The credentials are those of the process serving the socket just opened, so the uid check
    // applies to that actual server.
    if (!opened.socket.ReadPeerCredentials(server) || server.uid != *allowed) {
        VLOG_WARN("ui", "the UI pipe is served by uid %u, not the session user; message %u not sent",
                  static_cast<unsigned>(server.uid), static_cast<unsigned>(type));
        return false;
    }
    // The framing is built by hand: the 16-bit type, then the 32-bit payload length, both
    // little-endian, written with the payload as one gathered write.
    uint8_t header[kPipeMessageHeaderSize];
    ByteWriter writer(header, sizeof header);
    writer.U16Le(static_cast<uint16_t>(type));
    writer.U32Le(static_cast<uint32_t>(payload.size()));
    const std::span<const uint8_t> parts[] = {std::span<const uint8_t>(header), payload};
    return opened.socket.Write(parts);
}

bool UiAppMessenger::SendAccountInfo(std::span<const uint8_t> accountRecord) {
    return SendOnce(UiAppMsg::AccountInfo, accountRecord, true);
}

bool UiAppMessenger::SendConnectionInfo(std::span<const uint8_t> connectionRecord) {
    return SendOnce(UiAppMsg::ConnectionInfo, connectionRecord, true);
}

bool UiAppMessenger::SendPeersInfo(std::string_view text) {
    // The cut counts bytes, not characters.
    return SendOnce(UiAppMsg::PeersInfo, Bytes(text.substr(0, kPeersInfoMaxBytes)), false);
}

bool UiAppMessenger::SendVersionInfo(std::string_view json) {
    return SendOnce(UiAppMsg::VersionInfo, Bytes(json), false);
}

bool UiAppMessenger::SendRelayState(uint8_t state) {
    return SendOnce(UiAppMsg::RelayState, std::span<const uint8_t>(&state, 1), false);
}

bool UiAppMessenger::SendSettingsChanged(std::span<const uint8_t> settingsBlob) {
    return SendOnce(UiAppMsg::SettingsChanged, settingsBlob, true);
}

bool UiAppMessenger::SendBluetoothInfo(std::string_view address, std::string_view name) {
    const std::string json = BluetoothInfoJson(address, name);
    return SendOnce(UiAppMsg::BluetoothInfo, Bytes(json), false);
}

bool UiAppMessenger::SendAddressList(std::u16string_view addressText) {
    // Each UTF-16 unit is written little-endian, e.g. u"ab" becomes 61 00 62 00.
    const std::u16string_view text = addressText.empty() ? std::u16string_view(u"\n") : addressText;
    std::vector<uint8_t> payload;
    ByteWriter writer(payload);
    for (char16_t c : text) writer.U16Le(c);
    return SendOnce(UiAppMsg::AddressList, payload, false);
}

bool UiAppMessenger::SendRemoveHostResult(std::string_view json) {
    return SendOnce(UiAppMsg::RemoveHostResult, Bytes(json), false);
}

}  // namespace vantric::service
