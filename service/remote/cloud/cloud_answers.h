// Readers of the cloud API's answers besides the check-in. The bodies come from outside:
// each reader takes any bytes and judges them; none throws.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/core/ports/cloud_account_port.h"

namespace vantric::service {

// The longest game file URL taken; a longer one counts as malformed.
inline constexpr size_t kMaxGameFileUrlBytes = 511;
// The longest public address taken from the address lookup.
inline constexpr size_t kMaxPublicAddressChars = 20;

// True for an object whose "message" is "Unauthenticated." in any letter case.
bool IsUnauthenticatedAnswer(std::string_view body);

// The log-out answer: -1 with "error", -2 with "message", else 0 (signed out).
int32_t ReadLogOutAnswer(std::string_view body);

// The host removal answer: -1 with "error", -2 with "message", else 0. `report` gets the
// "error" ("token_expired" for a message) or the "success" member for the UI program.
int32_t ReadRemoveHostAnswer(std::string_view body, Json::Value& report);

// The cloud's record of an account credential against the one a peer gave: a
// CredentialCheckResult value.
int32_t ReadCredentialAnswer(std::string_view body, int32_t userId, int32_t credentialId, std::string_view code);

// The game file answer: a GameFileResult value; on Ok `url` and `fileId` are set.
int32_t ReadGameFileAnswer(std::string_view body, std::string& url, uint32_t& fileId);

// The public address of the address lookup ({"ip": ...}); none when missing, empty or
// longer than kMaxPublicAddressChars.
std::optional<std::string> ReadPublicAddress(std::string_view body);

// Results of ReadGameFileAnswer and RequestGameFileUrl.
struct GameFileResult {
    enum : int32_t { Ok = 0, ServerError = 1, ServerMessage = -2, Malformed = 3 };
};

}  // namespace vantric::service
