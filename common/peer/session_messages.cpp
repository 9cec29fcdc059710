/*
 * Encodes and decodes sign-in traffic: the peer's hello, password and account-credential messages
 * and the host's status and sign-in-methods answers. Peer messages share the Envelope header. The
 * host-side parsers skip that header unchecked and read big-endian lengths followed by their
 * bytes. ParseSessionStatus checks the type byte and branches on the sub-type.
 */
#include "common/peer/session_messages.h"

#include "base/byte_io.h"

namespace vantric {
namespace {

void Envelope(ByteWriter& w, PeerSessionMsg type) {
    w.U8(static_cast<uint8_t>(PeerMsg::Session));
    w.U8(static_cast<uint8_t>(type));
}

}  // namespace

std::vector<uint8_t> BuildHello(uint8_t requestedAccess, std::u16string_view name) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    Envelope(w, PeerSessionMsg::Hello);
    w.U8(requestedAccess);
    // The length counts bytes, two per UTF-16 unit, and the units follow little-endian: "Hi" gives
    // 00 00 00 04 48 00 69 00.
    w.U32Be(static_cast<uint32_t>(name.size() * 2));
    for (char16_t c : name) w.U16Le(c);
    return out;
}

std::vector<uint8_t> BuildPassword(std::span<const uint8_t> digest) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    Envelope(w, PeerSessionMsg::Password);
    w.U32Be(static_cast<uint32_t>(digest.size()));
    w.Bytes(digest);
    return out;
}

std::vector<uint8_t> BuildAccountCredential(uint32_t userId, uint32_t credentialId, std::string_view code) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    Envelope(w, PeerSessionMsg::AccountCredential);
    w.U32Be(userId);
    w.U32Be(credentialId);
    w.U32Be(static_cast<uint32_t>(code.size()));
    // The code bytes follow their length raw, with no terminator.
    w.Bytes(code.data(), code.size());
    return out;
}

std::optional<HelloMsg> ParseHello(std::span<const uint8_t> message) {
    ByteReader r(message);
    r.Skip(2);
    HelloMsg hello;
    hello.requestedAccess = r.U8();
    const uint32_t n = r.U32Be();
    // A name longer than 510 bytes rejects the whole hello before its bytes are read.
    if (!r.ok() || n > kMaxHelloNameBytes) return std::nullopt;
    const std::span<const uint8_t> name = r.Bytes(n);
    if (!r.ok()) return std::nullopt;
    ByteReader nameReader(name);
    while (nameReader.Remaining() >= 2) hello.name.push_back(static_cast<char16_t>(nameReader.U16Le()));
    return hello;
}

std::optional<PasswordMsg> ParsePassword(std::span<const uint8_t> message) {
    ByteReader r(message);
    r.Skip(2);
    const uint32_t n = r.U32Be();
    if (!r.ok()) return std::nullopt;
    PasswordMsg password;
    // A claimed length larger than the rest yields complete = false with an empty digest rather
    // than nullopt. Only a message without the four length bytes gives nullopt. The digest views
    // the caller's buffer and lives only as long as it does.
    password.complete = n <= r.Remaining();
    if (password.complete) password.digest = r.Bytes(n);
    return password;
}

std::optional<AccountCredentialMsg> ParseAccountCredential(std::span<const uint8_t> message) {
    ByteReader r(message);
    r.Skip(2);
    AccountCredentialMsg credential;
    credential.userId = r.U32Be();
    credential.credentialId = r.U32Be();
    credential.codeLength = r.U32Be();
    if (!r.ok()) return std::nullopt;
    // A code over 15 bytes returns at once with codeLength set and code empty. A truncated message
    // gives nullopt instead, so the two cases stay apart.
    if (credential.codeLength > kMaxCredentialCodeBytes) return credential;
    const std::span<const uint8_t> code = r.Bytes(credential.codeLength);
    if (!r.ok()) return std::nullopt;
    credential.code.assign(code.begin(), code.end());
    return credential;
}

std::vector<uint8_t> BuildSignInStatus(SignInStatus status) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(static_cast<uint8_t>(HostToPeerMsg::SessionStatus));
    w.U8(kSessionStatusSubtype);
    w.U8(static_cast<uint8_t>(status));
    // Only Accepted appends the 4-byte protocol version, making 7 bytes; every other status is 3.
    if (status == SignInStatus::Accepted) w.U32Be(kHostProtocolVersion);
    return out;
}

std::vector<uint8_t> BuildSignInMethods(bool accountCredential) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(HostToPeerMsg::SessionStatus), kSessionMethodsSubtype,
                                static_cast<uint8_t>(SignInMethod::Password)};
    if (accountCredential) out.push_back(static_cast<uint8_t>(SignInMethod::AccountCredential));
    return out;
}

std::optional<SessionStatusMsg> ParseSessionStatus(std::span<const uint8_t> message) {
    ByteReader r(message);
    if (r.U8() != static_cast<uint8_t>(HostToPeerMsg::SessionStatus)) return std::nullopt;
    const uint8_t subtype = r.U8();
    if (!r.ok()) return std::nullopt;
    SessionStatusMsg result;
    if (subtype == kSessionMethodsSubtype) {
        result.isMethods = true;
        while (r.Remaining() > 0) result.methods.push_back(static_cast<SignInMethod>(r.U8()));
        if (result.methods.empty()) return std::nullopt;
        return result;
    }
    if (subtype != kSessionStatusSubtype) return std::nullopt;
    result.status = static_cast<SignInStatus>(r.U8());
    // The version is read only for Accepted, so a 3-byte Accepted message fails the ok() check
    // below.
    if (result.status == SignInStatus::Accepted) result.protocolVersion = r.U32Be();
    if (!r.ok()) return std::nullopt;
    return result;
}

}  // namespace vantric
