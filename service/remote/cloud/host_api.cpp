/*
 * Sends the account's cloud API requests and turns their answers into result codes.
 * AuthorizedRequest is the common path: it reads the user token and the API base URL from the
 * account, then sends a bearer-authorized GET, or a form request when a form is given. It reports
 * an "Unauthenticated." answer as -2. SignedInRequest adds a signed-in check for the requests the
 * request handler forwards. LogOut, RemoveHost, CheckPeerCredential and RequestGameFileUrl read
 * their bodies with the cloud_answers readers.
 */
#include "service/remote/cloud/host_api.h"

#include "base/json_util.h"
#include "base/log.h"
#include "base/utf16.h"
#include "service/remote/cloud/cloud_answers.h"
#include "service/remote/cloud/url_encoding.h"

namespace vantric::service {
namespace {

// Clears the abort flag and sends the request only when someone is signed in.
int32_t SignedInRequest(const CloudAccount& account, std::string_view path, const std::optional<std::string>& form,
                        std::string& body) {
    // Returns -1 without sending anything, the same code AuthorizedRequest gives for a missing
    // token.
    if (!account.SignedIn()) return -1;
    HttpAbortFlag = 0;
    return AuthorizedRequest(account, path, form, body);
}

}  // namespace

int32_t AuthorizedRequest(const CloudAccount& account, std::string_view path, const std::optional<std::string>& form,
                          std::string& body) {
    const std::string token = account.UserToken();
    // An empty token returns -1 before any request is made, leaving `body` untouched.
    if (token.empty()) return -1;
    const std::string url = account.ApiBaseUrl() + std::string(path);
    const std::string header = "Authorization: Bearer " + token;
    const HttpOptions& http = account.context().http;
    // Any form, even an empty string, selects HttpRequest; nullopt selects HttpGet.
    const int32_t result = form ? HttpRequest(url, header, form, body, false, http) : HttpGet(url, header, body, http);
    if (result != 0) {
        VLOG_WARN("cloud", "request failed: %s (%d)", body.c_str(), result);
        return result;
    }
    // A request that succeeds but whose body is the "Unauthenticated." message still returns -2,
    // so callers treat it as a failed request and not as a body to read.
    return IsUnauthenticatedAnswer(body) ? -2 : 0;
}

int32_t ListCloudHosts(const CloudAccount& account, std::string& body) {
    return SignedInRequest(account, "/api/v1/hosts", std::nullopt, body);
}

int32_t UpdateHostAlias(const CloudAccount& account, std::string& body) {
    std::string alias;
    // Without readSettings, the alias is sent empty, as the form "alias=".
    if (account.context().readSettings) {
        alias = Utf16ToUtf8(FieldText(account.context().readSettings().core.szHostName));
    }
    const std::string hostId(RecordText(account.Connection().hostId));
    return SignedInRequest(account, "/api/v1/hosts/" + PercentEncode(hostId), "alias=" + PercentEncode(alias), body);
}

int32_t RequestAccountCredential(const CloudAccount& account, std::string& body) {
    // An empty string rather than nullopt makes this a form request with an empty body.
    return SignedInRequest(account, "/api/v1/credential", std::string(), body);
}

int32_t LookUpCloudHost(const CloudAccount& account, std::string_view hostId, std::string& body) {
    // Sent without the token and without a signed-in check: no header goes with this request.
    HttpAbortFlag = 0;
    return HttpGet(account.ApiBaseUrl() + "/api/v1/host/" + PercentEncode(hostId), std::nullopt, body,
                   account.context().http);
}

int32_t LogOut(CloudAccount& account) {
    // The host token is read before anything changes. The relay is stopped before the request, so
    // a failed log-out still leaves the relay stopped.
    const std::string form = "host_token=" + PercentEncode(account.HostToken());
    HttpAbortFlag = 0;
    account.context().relay->Stop();
    std::string body;
    const int32_t result = AuthorizedRequest(account, "/api/v1/user/logout", form, body);
    if (result != 0) return result;
    const int32_t answer = ReadLogOutAnswer(body);
    if (answer != 0) return answer;
    // The server confirmed the log-out, but "UCode" could not be deleted. kLogOutTokenKept tells
    // the caller the token survives, even though the account record is zeroed.
    if (!account.ForgetUser()) return kLogOutTokenKept;
    return 0;
}

int32_t RemoveHost(const CloudAccount& account, std::string_view hostId) {
    // The report always carries "hostID". A failed request adds "error": "unknown"; otherwise
    // ReadRemoveHostAnswer fills it in.
    Json::Value report(Json::objectValue);
    report["hostID"] = std::string(hostId);
    std::string body;
    int32_t result =
        AuthorizedRequest(account, "/api/v1/removeHost?hostId=" + PercentEncode(hostId), std::nullopt, body);
    if (result != 0) {
        report["error"] = "unknown";
    } else {
        result = ReadRemoveHostAnswer(body, report);
    }
    // The report is sent in every case. It is the only way RemoveHostEntry's caller learns the
    // outcome, because that thread discards the returned value.
    account.context().events->RemoveHostReport(WriteCompactJson(report));
    return result;
}

int32_t CheckPeerCredential(const CloudAccount& account, int32_t userId, int32_t credentialId, std::string_view code) {
    std::string body;
    const int32_t result =
        AuthorizedRequest(account, "/api/v1/credential/" + std::to_string(credentialId), std::nullopt, body);
    if (result != 0) return result;
    return ReadCredentialAnswer(body, userId, credentialId, code);
}

int32_t RequestGameFileUrl(const CloudAccount& account, std::string_view packageName, std::string& url,
                           uint32_t& fileId) {
    std::string body;
    const int32_t result = AuthorizedRequest(
        account, "/api/v1/game/file?path=" + PercentEncode(Base64Encode(packageName)), std::nullopt, body);
    if (result != 0) return result;
    return ReadGameFileAnswer(body, url, fileId);
}

int32_t ReportGameDownload(const CloudAccount& account, uint32_t fileId) {
    HttpAbortFlag = 0;
    std::string body;
    // For fileId 42, the form is "id=42&status=downloaded". The answer is checked only for the
    // "Unauthenticated." message.
    return AuthorizedRequest(account, "/api/v1/game/file", "id=" + std::to_string(fileId) + "&status=downloaded", body);
}

}  // namespace vantric::service
