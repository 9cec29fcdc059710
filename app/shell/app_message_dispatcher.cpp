/*
 * Decodes messages from the UI program: a header starting with a 16-bit type and a 32-bit payload
 * length, then the payload. Each becomes a call on the window events, desktop actions, virtual
 * cameras, viewer or service, with a reply only where the request needs one. HandleAppMessage is
 * the pipe's entry point and uses the dispatcher last stored by SetAppMessageDispatcher. In the
 * other direction, LanHostFound, CloudHostsFound and SearchDone send search results to the UI
 * program as JSON in the shape ConnectToHost reads.
 */
#include "app/shell/app_message_dispatcher.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "app/shell/app_events.h"
#include "app/shell/desktop_actions.h"
#include "app/shell/service_link.h"
#include "app/shell/ui_app_sender.h"
#include "app/shell/virtual_cameras.h"
#include "base/byte_io.h"
#include "base/json_util.h"
#include "base/log.h"
#include "base/utf16.h"
#include "common/pipe/pipe_message.h"
#include "common/protocol/app_msg.h"
#include "common/protocol/service_op.h"

namespace vantric::app {
namespace {

// Stored by SetAppMessageDispatcher and read by HandleAppMessage on pipe worker threads, hence
// atomic. While it is null, messages get no reply.
std::atomic<AppMessageDispatcher*> g_dispatcher{nullptr};

constexpr size_t kMaxOpenFilePayload = 520;
constexpr size_t kPathChars = 260;
constexpr size_t kClientNameChars = 255;
constexpr size_t kHostIdChars = 32;
constexpr uint32_t kShellExecuteRefused = 0xFFFFFFFF;
constexpr uint32_t kHostSearchStopped = 1;

enum SessionActionCode : uint8_t { kMonitorsOff = 9, kLock = 10, kLogOff = 13 };

// Four bytes, least significant first: 1 becomes 01 00 00 00.
std::vector<uint8_t> U32Reply(uint32_t value) {
    std::vector<uint8_t> reply;
    ByteWriter(reply).U32Le(value);
    return reply;
}

// A UTF-16 text up to its NUL within the payload (or its end), as UTF-8.
std::string Utf8Text(std::span<const uint8_t> bytes, size_t maxChars) {
    return Utf16ToUtf8(Utf16TextUpToNul(bytes, maxChars));
}

// A UTF-16 text that must end with a NUL inside `bytes`; its characters, and the bytes
// after the NUL.
std::optional<std::u16string> TerminatedUtf16(std::span<const uint8_t>& bytes) {
    std::u16string text;
    // Reads little-endian pairs, and an odd last byte is never read. For 41 00 00 00 78 the text
    // is "A" and `bytes` keeps only 78.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) {
            bytes = bytes.subspan(i + 2);
            return text;
        }
        text.push_back(c);
    }
    // With no NUL before the end the result is nullopt and `bytes` is left untouched.
    return std::nullopt;
}

std::optional<std::string> StringMember(const Json::Value& object, const char* name) {
    const Json::Value& v = object[name];
    return v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt;
}

std::optional<uint32_t> UIntMember(const Json::Value& object, const char* name) {
    const Json::Value& v = object[name];
    // Accepts only a number that fits 32 bits unsigned with no fraction. A string, a negative or a
    // larger value gives nullopt.
    if (!v.isIntegral() || !v.isUInt()) return std::nullopt;
    return v.asUInt();
}

ConnectReply SessionReply(ViewerStart started) {
    switch (started) {
        case ViewerStart::Started: return ConnectReply::Started;
        case ViewerStart::AlreadyRunning: return ConnectReply::AlreadyRunning;
        case ViewerStart::Unavailable: break;
    }
    // Unavailable, and any value outside the enum, maps to ViewerUnavailable.
    return ConnectReply::ViewerUnavailable;
}

// All nine CloudHostInfo members, each a string.
std::optional<CloudHostTarget> CloudTargetFrom(const Json::Value& object) {
    CloudHostTarget host;
    const std::pair<const char*, std::string*> members[] = {{"id", &host.id},
                                                            {"emailVerifiedAt", &host.emailVerifiedAt},
                                                            {"alias", &host.alias},
                                                            {"description", &host.description},
                                                            {"os", &host.os},
                                                            {"osVer", &host.osVer},
                                                            {"clientVer", &host.clientVer},
                                                            {"syncedAt", &host.syncedAt},
                                                            {"syncServer", &host.syncServer}};
    // The first missing or non-string member rejects the whole target, and the half-filled host is
    // dropped.
    for (const auto& [name, field] : members) {
        std::optional<std::string> value = StringMember(object, name);
        if (!value) return std::nullopt;
        *field = std::move(*value);
    }
    return host;
}

// Writes the same nine keys CloudTargetFrom reads, without hostID, so a result sent to the UI
// program can return as a ConnectToHost target.
Json::Value CloudHostInfo(const CloudHostTarget& host) {
    Json::Value info(Json::objectValue);
    info["id"] = host.id;
    info["emailVerifiedAt"] = host.emailVerifiedAt;
    info["alias"] = host.alias;
    info["description"] = host.description;
    info["os"] = host.os;
    info["osVer"] = host.osVer;
    info["clientVer"] = host.clientVer;
    info["syncedAt"] = host.syncedAt;
    info["syncServer"] = host.syncServer;
    return info;
}

}  // namespace

// Splits on spaces and tabs outside double quotes. A quote toggles quoting and is dropped, while
// \" gives a literal quote. a "b c" d\"e gives a, b c and d"e. A lone "" gives an empty word, and
// a backslash before anything else is kept.
std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string current;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            current.push_back('"');
            inWord = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(current);
            current.clear();
            inWord = false;
        } else {
            current.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(current);
    return words;
}

std::string ParentFolder(std::string_view path) {
    // Either separator counts: C:\a\b.exe gives C:\a, /x/y gives /x, and a bare name gives an
    // empty string.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::vector<uint8_t> AppMessageDispatcher::Handle(std::span<const uint8_t> message) {
    if (message.size() < 2) return {};
    ByteReader header(message);
    const uint16_t type = header.U16Le();
    std::span<const uint8_t> payload;
    // A message with a type but no full header keeps an empty payload. Otherwise the length field
    // can only shrink the payload to what arrived.
    if (message.size() >= kPipeMessageHeaderSize) {
        const uint32_t field = header.U32Le();
        payload = message.subspan(kPipeMessageHeaderSize);
        payload = payload.first(std::min<size_t>(field, payload.size()));
    }
    switch (static_cast<AppMsg>(type)) {
        case AppMsg::ClientDisconnected: p_.events.RemotePartyGone(); return {};
        case AppMsg::BluetoothState:
        case AppMsg::AddressList:
        case AppMsg::PhoneText:
        // These types are accepted and get no reply.
        case AppMsg::PhoneTextAcked: return {};
        case AppMsg::ClientConnected:
            p_.events.RemotePartyConnected(Utf16TextUpToNul(payload, kClientNameChars));
            return {};
        case AppMsg::OpenFile: OpenFile(payload); return {};
        case AppMsg::LaunchProgram: LaunchProgram(payload); return {};
        case AppMsg::ShowInExplorer: {
            const std::string path = Utf8Text(payload, kPathChars);
            if (!path.empty()) p_.desktop.ShowInFileManager(path);
            return {};
        }
        case AppMsg::SessionAction: SessionAction(payload); return {};
        case AppMsg::AccountInfo:
            p_.events.AccountInfo(std::vector<uint8_t>(payload.begin(), payload.end()));
            return {};
        case AppMsg::ConnectionInfo:
            p_.events.ConnectionInfo(std::vector<uint8_t>(payload.begin(), payload.end()));
            return {};
        case AppMsg::ConfirmConnection: {
            ClientRecord client{};
            // A short payload leaves the rest of the record zeroed, and a long one is cut to its
            // size. The last name unit is then set to 0, so the name is always terminated.
            std::memcpy(&client, payload.data(), std::min(payload.size(), sizeof client));
            client.name[std::size(client.name) - 1] = 0;
            p_.events.ConfirmConnection(client);
            return {};
        }
        case AppMsg::RelayState:
            if (!payload.empty()) p_.events.RelayStateChanged(payload[0]);
            return {};
        case AppMsg::ShellExecute: return ShellExecute(payload);
        case AppMsg::HostSearch: return HostSearch(payload);
        // The ConnectReply value goes back as a four-byte number.
        case AppMsg::ConnectToHost: return U32Reply(static_cast<uint32_t>(ConnectToHost(payload)));
        case AppMsg::SetAutoStart:
            if (!payload.empty()) p_.events.SetAutoStart(payload[0] != 0);
            return {};
        case AppMsg::CreateVirtualCamera: {
            const uint64_t handle =
                p_.cameras.Create(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
            std::vector<uint8_t> reply;
            ByteWriter(reply).U64Le(handle);
            return reply;
        }
        case AppMsg::DestroyVirtualCamera:
            // Both this and PartyLeft need an eight-byte id. A shorter payload is ignored, and
            // bytes after the id are not read.
            if (payload.size() >= sizeof(uint64_t)) p_.cameras.Destroy(ByteReader(payload).U64Le());
            return {};
        case AppMsg::PartyLeft:
            if (payload.size() >= sizeof(uint64_t)) p_.events.PartyLeft(ByteReader(payload).U64Le());
            return {};
    }
    // A type value outside the switch lands here with no reply.
    return {};
}

void AppMessageDispatcher::OpenFile(std::span<const uint8_t> payload) {
    // A payload over 520 bytes is ignored as a whole, not cut.
    if (payload.size() > kMaxOpenFilePayload) return;
    const std::string path = Utf8Text(payload, kPathChars);
    if (path.empty()) return;
    const size_t slash = path.find_last_of('/');
    // Only '/' splits here, and the folder keeps its slash: /home/u/a.txt opens in /home/u/, a
    // bare name in an empty folder.
    p_.desktop.OpenFile(path, slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
}

void AppMessageDispatcher::LaunchProgram(std::span<const uint8_t> payload) {
    std::span<const uint8_t> rest = payload;
    // The program path must end with a NUL. The arguments are whatever follows, read up to a NUL
    // or the payload's end, and the program runs in its own folder.
    std::optional<std::u16string> program = TerminatedUtf16(rest);
    if (!program || program->empty()) return;
    const std::string path = Utf16ToUtf8(*program);
    const std::string arguments = Utf8Text(rest, rest.size() / 2);
    p_.desktop.LaunchProgram(path, SplitCommandLine(arguments), ParentFolder(path));
}

void AppMessageDispatcher::SessionAction(std::span<const uint8_t> payload) {
    // No action byte, no action: never one left over from an earlier message.
    if (payload.empty()) return;
    // Only the three known codes act; any other byte is ignored.
    switch (payload[0]) {
        case kMonitorsOff: p_.desktop.MonitorsOff(); return;
        case kLock: p_.desktop.LockSession(); return;
        case kLogOff: p_.desktop.LogOff(); return;
        default: return;
    }
}

std::vector<uint8_t> AppMessageDispatcher::ShellExecute(std::span<const uint8_t> payload) {
    std::u16string texts[3];
    std::span<const uint8_t> rest = payload;
    // Each of the three texts (verb, file, parameters) follows two bytes that are skipped unread.
    // Running out of bytes, or a text without a NUL, refuses the whole request with 0xFFFFFFFF.
    for (std::u16string& text : texts) {
        if (rest.size() < 2) return U32Reply(kShellExecuteRefused);
        rest = rest.subspan(2);
        std::optional<std::u16string> read = TerminatedUtf16(rest);
        if (!read) return U32Reply(kShellExecuteRefused);
        text = std::move(*read);
    }
    const std::string verb = Utf16ToUtf8(texts[0]);
    const std::string file = Utf16ToUtf8(texts[1]);
    // The verb "launch" hands the file text to LaunchCategory and ignores the parameters. Any
    // other verb runs the file with its parameters in the file's folder.
    if (verb == "launch") return U32Reply(p_.desktop.LaunchCategory(file));
    return U32Reply(p_.desktop.Execute(verb, file, Utf16ToUtf8(texts[2]), ParentFolder(file)));
}

std::vector<uint8_t> AppMessageDispatcher::HostSearch(std::span<const uint8_t> payload) {
    // A first byte of 1 starts a search with this dispatcher and returns StartHostSearch's result
    // as a number. An empty payload or any other byte stops the search and replies 1.
    if (!payload.empty() && payload[0] == 1) return U32Reply(static_cast<uint32_t>(p_.viewer.StartHostSearch(*this)));
    p_.viewer.StopHostSearch();
    return U32Reply(kHostSearchStopped);
}

ConnectReply AppMessageDispatcher::ConnectToHost(std::span<const uint8_t> payload) {
    const std::optional<Json::Value> target =
        ParseJson(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    if (!target || !target->isObject()) return ConnectReply::BadTarget;
    // Members are checked in this order: hostID, then syncServer, then the LAN members.
    // {"hostID":"x","syncServer":"y"} is looked up by id, while {"hostID":5} is a bad target.
    if (target->isMember("hostID")) {
        const std::optional<std::string> hostId = StringMember(*target, "hostID");
        return hostId ? ConnectByHostId(*hostId) : ConnectReply::BadTarget;
    }
    if (target->isMember("syncServer")) {
        const std::optional<CloudHostTarget> host = CloudTargetFrom(*target);
        return host ? SessionReply(p_.viewer.StartCloudSession(*host)) : ConnectReply::BadTarget;
    }
    const std::optional<std::string> hwId = StringMember(*target, "hwID");
    const std::optional<uint32_t> address = UIntMember(*target, "addrLong");
    const std::optional<uint32_t> protocol = UIntMember(*target, "verCode");
    const std::optional<std::string> name = StringMember(*target, "name");
    // A LAN target needs all four members and an id of exactly 32 characters. The name is cut to
    // 255 UTF-16 units.
    if (!hwId || !address || !protocol || !name || hwId->size() != kHostIdChars) return ConnectReply::BadTarget;
    LanHostTarget host;
    host.hostId = *hwId;
    host.name = std::u16string(Utf16Prefix(Utf8ToUtf16(*name), kClientNameChars));
    host.protocol = *protocol;
    host.address = *address;
    return SessionReply(p_.viewer.StartLanSession(host));
}

ConnectReply AppMessageDispatcher::ConnectByHostId(const std::string& hostId) {
    // Sends the id as raw bytes, with kProgramMaxPipeMessageSize as the reply capacity.
    const std::optional<std::vector<uint8_t>> answer = p_.service.Request(
        ServiceOp::LookupHost, std::span(reinterpret_cast<const uint8_t*>(hostId.data()), hostId.size()),
        kProgramMaxPipeMessageSize);
    // A one-byte answer is the service's failure answer.
    if (!answer || answer->size() <= 1) return ConnectReply::LookupFailed;
    const std::optional<Json::Value> found =
        ParseJson(std::string_view(reinterpret_cast<const char*>(answer->data()), answer->size()));
    // An empty JSON array means the service knows no such host.
    if (found && found->isArray() && found->empty()) return ConnectReply::HostNotFound;
    if (!found || !found->isObject()) return ConnectReply::BadTarget;
    const std::optional<std::string> syncServer = StringMember(*found, "syncServer");
    if (!syncServer) return ConnectReply::BadTarget;
    // Only the id and sync server are known here; the other seven members stay empty.
    CloudHostTarget host;
    host.id = hostId;
    host.syncServer = *syncServer;
    return SessionReply(p_.viewer.StartCloudSession(host));
}

void AppMessageDispatcher::SendSearchResult(const std::string& json) {
    // A result too big for one message after its header is dropped, not cut.
    if (json.size() > MaxPipeMessageSize() - kPipeMessageHeaderSize) {
        VLOG_WARN("hosts", "a host search result of %zu bytes does not fit a message; dropped", json.size());
        return;
    }
    p_.ui.Send(UiAppMsg::HostSearchResult, std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
}

void AppMessageDispatcher::LanHostFound(const LanHostTarget& host) {
    Json::Value info(Json::objectValue);
    // Uses the keys ConnectToHost reads for a LAN target, so the UI program can send an entry back
    // to connect.
    info["hwID"] = host.hostId;
    info["name"] = Utf16ToUtf8(host.name);
    info["verCode"] = host.protocol;
    info["addrLong"] = host.address;
    SendSearchResult(WriteCompactJson(info));
}

void AppMessageDispatcher::CloudHostsFound(const std::vector<CloudHostTarget>& hosts) {
    Json::Value list(Json::arrayValue);
    // All cloud hosts found go out together as one JSON array.
    for (const CloudHostTarget& host : hosts) list.append(CloudHostInfo(host));
    SendSearchResult(WriteCompactJson(list));
}

void AppMessageDispatcher::SearchDone() { p_.ui.Send(UiAppMsg::HostSearchDone); }

void SetAppMessageDispatcher(AppMessageDispatcher* dispatcher) { g_dispatcher.store(dispatcher); }

void HandleAppMessage(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                      PipeRequestContext& context) {
    AppMessageDispatcher* dispatcher = g_dispatcher.load();
    if (!dispatcher) return;
    const std::vector<uint8_t> answer = dispatcher->Handle(std::span(message, length));
    // An empty answer leaves replyLength as the caller set it.
    if (answer.empty()) return;
    // The answer is cut to MaxPipeMessageSize, so `reply` must hold that many bytes.
    const size_t n = std::min<size_t>(answer.size(), MaxPipeMessageSize());
    std::memcpy(reply, answer.data(), n);
    replyLength = static_cast<uint32_t>(n);
}

}  // namespace vantric::app
