// Sign-in messages (PeerMsg::Session) and the host's session answers (HostToPeerMsg::
// SessionStatus): builders for both sides and their parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/peer/peer_protocol.h"

namespace vantric {

// Longest name (in bytes) a hello may carry; longer ones change nothing.
inline constexpr uint32_t kMaxHelloNameBytes = 510;
// Longest credential code (in bytes) the host checks.
inline constexpr uint32_t kMaxCredentialCodeBytes = 15;
inline constexpr uint32_t kPasswordDigestSize = 32;

struct HelloMsg {
    uint8_t requestedAccess = 0;
    std::u16string name;
};

struct PasswordMsg {
    // False when the length field claims more bytes than the message holds.
    bool complete = false;
    std::span<const uint8_t> digest;
};

struct AccountCredentialMsg {
    uint32_t userId = 0;
    uint32_t credentialId = 0;
    uint32_t codeLength = 0;  // as sent; the code is filled only when it is short enough
    std::string code;
};

// Peer side.
std::vector<uint8_t> BuildHello(uint8_t requestedAccess, std::u16string_view name);
std::vector<uint8_t> BuildPassword(std::span<const uint8_t> digest);
std::vector<uint8_t> BuildAccountCredential(uint32_t userId, uint32_t credentialId, std::string_view code);

// Host side. Each takes the whole message (category and sub-type included); nullopt when
// it is shorter than the fields it reads, and for a hello whose name is too long.
std::optional<HelloMsg> ParseHello(std::span<const uint8_t> message);
std::optional<PasswordMsg> ParsePassword(std::span<const uint8_t> message);
std::optional<AccountCredentialMsg> ParseAccountCredential(std::span<const uint8_t> message);

// 09 00 status (3 bytes); Accepted carries HostProtocolVersion (7 bytes).
std::vector<uint8_t> BuildSignInStatus(SignInStatus status);
// 09 01 00, with 01 appended when account credentials are offered.
std::vector<uint8_t> BuildSignInMethods(bool accountCredential);

struct SessionStatusMsg {
    bool isMethods = false;
    SignInStatus status = SignInStatus::Refused;  // for a status message
    uint32_t protocolVersion = 0;                 // with Accepted
    std::vector<SignInMethod> methods;            // for a methods message
};
// Viewer side: nullopt for another type, an unknown sub-type or a short message.
std::optional<SessionStatusMsg> ParseSessionStatus(std::span<const uint8_t> message);

}  // namespace vantric
