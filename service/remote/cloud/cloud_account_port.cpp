// CloudAccount as the request handler and the remote-desktop host reach it.
#include "platform/sync/named_thread.h"
#include "service/remote/cloud/cloud_account.h"
#include "service/remote/cloud/host_api.h"
#include "service/remote/cloud/http_client.h"

namespace vantric::service {
namespace {

// `ok` is true only for Ok. `error` is set only for ServerMessage and ServerError; every other
// result leaves it as CheckInAnswer defaults it.
CheckInAnswer ToAnswer(int32_t result, std::string errorText) {
    CheckInAnswer answer;
    answer.ok = result == CheckinResult::Ok;
    if (result == CheckinResult::ServerMessage || result == CheckinResult::ServerError)
        answer.error = std::move(errorText);
    return answer;
}

// The body of a cloud request that succeeded; nullopt otherwise.
template <typename Request>
std::optional<std::string> BodyOf(Request request) {
    // Request is any callable that fills the body and returns 0 on success. Any other result (-1
    // when not signed in, -2 when unauthenticated, or a transport failure) drops the body, even
    // text the request wrote into it.
    std::string body;
    if (request(body) != 0) return std::nullopt;
    return body;
}

}  // namespace

// The e-mail and password are passed with no Google token. Only ServerMessage and ServerError
// bring the server's text into the answer.
CheckInAnswer CloudAccount::LogIn(const std::string& email, const std::string& password) {
    std::string error;
    const int32_t result = CheckIn(email, password, std::nullopt, error);
    return ToAnswer(result, std::move(error));
}

// Only the Google token is passed. With all three given as nullopt, CheckIn would refresh with the
// stored tokens instead.
CheckInAnswer CloudAccount::GoogleLogIn(const std::string& token) {
    std::string error;
    const int32_t result = CheckIn(std::nullopt, std::nullopt, token, error);
    return ToAnswer(result, std::move(error));
}

// LogOut stops the relay, sends the log-out and forgets the user. Its result code is dropped here.
void CloudAccount::LogOutUser() { LogOut(*this); }

bool CloudAccount::ServiceConfigured() const { return !HostIsReservedInvalid(ApiBaseUrl()); }

int32_t CloudAccount::CheckInWithStoredTokens() {
    std::string error;
    // The server's text from a refresh is dropped; the caller gets only the CheckinResult code.
    return CheckIn(std::nullopt, std::nullopt, std::nullopt, error);
}

// The false result from a failed random source is dropped, so the old password stays in force.
void CloudAccount::RenewConnectionPassword() { GenerateConnectionPassword(); }

std::string CloudAccount::IceServerConfig() const { return BuildIceServerConfig(); }

std::optional<std::string> CloudAccount::VersionsDocument() const {
    std::string text = VersionsText();
    // Empty text, as before any check-in brought a versions document, becomes nullopt.
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> CloudAccount::HostList() const {
    return BodyOf([this](std::string& body) { return ListCloudHosts(*this, body); });
}

std::optional<std::string> CloudAccount::AccountCredential() const {
    return BodyOf([this](std::string& body) { return RequestAccountCredential(*this, body); });
}

std::optional<std::string> CloudAccount::HostLookUp(const std::string& hostId) const {
    return BodyOf([this, &hostId](std::string& body) { return LookUpCloudHost(*this, hostId, body); });
}

std::optional<std::string> CloudAccount::AliasUpdate() const {
    return BodyOf([this](std::string& body) { return UpdateHostAlias(*this, body); });
}

void CloudAccount::RemoveHostEntry(const std::string& hostId) {
    // hostId is copied into the thread because the call returns at once. `this` is captured, so
    // the account must outlive the removal thread.
    platform::StartDetachedThread("host removal", [this, hostId] { RemoveHost(*this, hostId); });
}

int32_t CloudAccount::CheckCredential(int32_t userId, int32_t credentialId, std::string_view code) const {
    return CheckPeerCredential(*this, userId, credentialId, code);
}

}  // namespace vantric::service
