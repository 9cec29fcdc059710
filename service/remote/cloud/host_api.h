// The cloud API requests made for the signed-in user besides the check-in: host list, alias,
// account credentials, host look-up and removal, log-out and game package files. Every value
// put into a path, query or form body is percent-encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/remote/cloud/cloud_account.h"
#include "service/remote/cloud/cloud_answers.h"

namespace vantric::service {

// -1 when nobody is signed in (nothing is sent); otherwise the transfer's result with the
// bearer token of the user, or -2 when the answer is an object whose "message" is
// "Unauthenticated." in any letter case. `body` is filled whenever a request was made.
int32_t AuthorizedRequest(const CloudAccount& account, std::string_view path, const std::optional<std::string>& form,
                          std::string& body);

// GET /api/v1/hosts, the answer in `body`.
int32_t ListCloudHosts(const CloudAccount& account, std::string& body);
// POST /api/v1/hosts/<hostId> with this PC's host name as "alias".
int32_t UpdateHostAlias(const CloudAccount& account, std::string& body);
// POST /api/v1/credential: a one-time account credential {"id","user_id","code"}.
int32_t RequestAccountCredential(const CloudAccount& account, std::string& body);
// GET /api/v1/host/<hostId> without authorisation; the transfer's result.
int32_t LookUpCloudHost(const CloudAccount& account, std::string_view hostId, std::string& body);

// 0 signed out (the account record zeroed, "UCode" deleted); -1 "error"; -2 "message";
// kLogOutTokenKept when the cloud signed the user out and the record was zeroed but the
// stored token could not be deleted; else the AuthorizedRequest result. The relay is
// stopped first in every case.
inline constexpr int32_t kLogOutTokenKept = -3;
int32_t LogOut(CloudAccount& account);

// 0 when the answer had neither "error" nor "message", -1 "error", -2 "message", else the
// AuthorizedRequest result. The removal report goes to the UI program first in every case.
int32_t RemoveHost(const CloudAccount& account, std::string_view hostId);

// Match when the cloud's record of the credential has the same "id", "userID" and "code";
// a positive value is a transfer's libcurl code.
int32_t CheckPeerCredential(const CloudAccount& account, int32_t userId, int32_t credentialId, std::string_view code);

// The download address and file id of a game package.
int32_t RequestGameFileUrl(const CloudAccount& account, std::string_view packageName, std::string& url,
                           uint32_t& fileId);
// POST /api/v1/game/file "id=<fileId>&status=downloaded"; the answer is not read.
int32_t ReportGameDownload(const CloudAccount& account, uint32_t fileId);

}  // namespace vantric::service
