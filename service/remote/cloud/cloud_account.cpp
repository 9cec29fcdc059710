/*
 * Keeps the cloud account and host connection records, loads their tokens from the secret store
 * and applies each check-in answer to them. CheckIn builds a form from the settings and the stored
 * tokens, posts it, reads the answer with ReadCheckinAnswer and hands it to ApplyCheckinAnswer,
 * which stores new grants, copies user and host data into the records and reports changes to the
 * events sink. lock_ guards the records, the versions and the sync servers; HTTP, secret-store
 * access, random draws and name resolution run outside it. LoadAtStartup fills the tokens that
 * BuildCheckinForm later reads.
 */
#include "service/remote/cloud/cloud_account.h"

#include <openssl/rand.h>

#include <cstring>

#include "base/json_util.h"
#include "base/log.h"
#include "base/utf16.h"
#include "service/remote/cloud/secret_values.h"
#include "service/remote/cloud/sync_servers.h"
#include "service/remote/cloud/url_encoding.h"

namespace vantric::service {
namespace {

constexpr const char* kCheckinPath = "/api/v1/checkin";
constexpr const char* kSignInScopes = "scopes=newUser|host|servers|versions|iceServers";
constexpr const char* kRefreshScopes = "scopes=oldUser|host|servers|versions|iceServers";
constexpr const char* kVersionsScope = "scopes=versions";
// The UI program takes the versions document only below this size.
constexpr size_t kMaxVersionsMessageBytes = 102400;
// The host name goes out as UTF-8 of at most this many bytes.
constexpr size_t kMaxAliasBytes = 255;

// Digits and upper-case letters, each equally likely.
constexpr char kPasswordAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr unsigned kPasswordAlphabetSize = sizeof kPasswordAlphabet - 1;
static_assert(kPasswordAlphabetSize == 36);

// Six characters from a cryptographic source; bytes past the largest multiple of the
// alphabet size are drawn again so that every index is equally likely.
bool DrawConnectionPassword(char (&password)[6]) {
    // 256 / 36 = 7, so kLimit is 252: bytes 252 to 255 are skipped and each of the 36 characters
    // gets exactly 7 byte values, e.g. byte 40 gives index 4, the character '4'.
    constexpr unsigned kLimit = 256 / kPasswordAlphabetSize * kPasswordAlphabetSize;
    size_t filled = 0;
    // Bytes are drawn 16 at a time; bytes left after the sixth character are discarded, and a
    // failed RAND_bytes returns false with password partly filled.
    while (filled < sizeof password) {
        uint8_t bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
        for (uint8_t b : bytes) {
            if (b >= kLimit || filled == sizeof password) continue;
            password[filled++] = kPasswordAlphabet[b % kPasswordAlphabetSize];
        }
    }
    return true;
}

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string CutUtf8(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

CloudAccount::CloudAccount(CloudContext context) : context_(std::move(context)) {}

void CloudAccount::LoadAtStartup() {
    // The events sink then gets the configuration built from ice_, whatever the loads found.
    LoadHostToken();
    LoadUserToken();
    LoadIceServers();
    context_.events->UpdateIceServers(BuildIceServerConfig());
}

int CloudAccount::LoadUserToken() {
    std::optional<std::string> text = LoadSecretValue(context_.store, kUserTokenValue);
    std::optional<StoredToken> token = text ? ReadStoredToken(*text) : std::nullopt;
    // A stored token longer than the record field is rejected, not cut, leaving the record as it
    // was; a missing or unreadable value also gives -1.
    if (!token || token->accessToken.size() > sizeof account_.userToken) return -1;
    std::lock_guard guard(lock_);
    SetRecordText(account_.userToken, token->accessToken);
    account_.tokenExpiry = static_cast<int64_t>(token->expiredAt);
    return 0;
}

int CloudAccount::LoadHostToken() {
    std::optional<std::string> text = LoadSecretValue(context_.store, kHostTokenValue);
    std::optional<StoredToken> token = text ? ReadStoredToken(*text) : std::nullopt;
    if (!token || token->accessToken.size() > sizeof connection_.hostToken) return -1;
    std::lock_guard guard(lock_);
    SetRecordText(connection_.hostToken, token->accessToken);
    connection_.tokenExpiry = static_cast<int64_t>(token->expiredAt);
    return 0;
}

uint32_t CloudAccount::LoadIceServers() {
    // Passes ice_, the default servers and a callback that forwards ICE text to the events sink.
    return service::LoadIceServers(context_.store, ice_, context_.defaultIceServers,
                                   [this](const std::string& text) { context_.events->UpdateIceServers(text); });
}

std::string CloudAccount::BuildIceServerConfig() const { return ice_.BuildIceServerConfig(); }

AccountRecord CloudAccount::Account() const {
    std::lock_guard guard(lock_);
    return account_;
}

ConnectionRecord CloudAccount::Connection() const {
    std::lock_guard guard(lock_);
    return connection_;
}

std::vector<sockaddr_in> CloudAccount::SyncServers() const {
    std::lock_guard guard(lock_);
    return syncServers_;
}

std::string CloudAccount::VersionsText() const {
    std::lock_guard guard(lock_);
    return versions_.isNull() ? std::string() : WriteCompactJson(versions_);
}

bool CloudAccount::SignedIn() const {
    std::lock_guard guard(lock_);
    // A non-empty user token is what counts as signed in; ForgetUser clears it by zeroing the
    // whole record.
    return account_.userToken[0] != '\0';
}

std::string CloudAccount::ApiBaseUrl() const {
    // Empty without a settings reader, so the check-in URL is then the path alone.
    if (!context_.readSettings) return {};
    const SettingsRecord settings = context_.readSettings();
    return std::string(RecordText(settings.szApiBaseUrl));
}

std::string CloudAccount::UserToken() const {
    std::lock_guard guard(lock_);
    return std::string(RecordText(account_.userToken));
}

std::string CloudAccount::HostToken() const {
    std::lock_guard guard(lock_);
    return std::string(RecordText(connection_.hostToken));
}

bool CloudAccount::ForgetUser() {
    // The in-memory record is wiped even when the stored token could not be deleted; the result
    // reports only the deletion.
    const bool deleted = DeleteSecretValue(context_.store, kUserTokenValue);
    std::lock_guard guard(lock_);
    std::memset(&account_, 0, sizeof account_);
    return deleted;
}

bool CloudAccount::GenerateConnectionPassword() {
    char password[6];
    if (!DrawConnectionPassword(password)) {
        VLOG_ERROR("cloud", "the random source failed; the connection password is kept");
        return false;
    }
    std::lock_guard guard(lock_);
    std::memcpy(connection_.connectionPassword, password, sizeof password);
    return true;
}

std::string CloudAccount::BuildCheckinForm(const std::optional<std::string>& email,
                                           const std::optional<std::string>& password,
                                           const std::optional<std::string>& googleToken, bool& oldUserForm) const {
    // The form is chosen in this order: a non-empty Google token; else any sign-in argument given,
    // even an empty one; else a stored user token as a refresh; else only a versions request.
    // oldUserForm is true only for the refresh.
    oldUserForm = false;
    std::string alias;
    if (context_.readSettings) {
        const SettingsRecord settings = context_.readSettings();
        // The host name is converted from UTF-16 and cut to 255 bytes on a character boundary
        // before percent-encoding.
        alias = CutUtf8(Utf16ToUtf8(FieldText(settings.core.szHostName)), kMaxAliasBytes);
    }
    const std::string tail = "&alias=" + PercentEncode(alias) + "&os=" + PercentEncode(context_.osText);
    const std::string userToken = UserToken();
    const std::string hostToken = HostToken();
    const std::string hostPart = hostToken.empty() ? std::string() : "&hostToken=" + PercentEncode(hostToken);
    if (googleToken && !googleToken->empty()) {
        // The Google form carries no host token.
        return std::string(kSignInScopes) + "&googleToken=" + PercentEncode(*googleToken) + tail;
    }
    if (email || password || googleToken) {
        // A missing email or password goes out as an empty value: email alone gives
        // "email=<encoded>&password=" then the host part and tail.
        return std::string(kSignInScopes) + "&email=" + PercentEncode(email.value_or(std::string())) +
               "&password=" + PercentEncode(password.value_or(std::string())) + hostPart + tail;
    }
    if (!userToken.empty()) {
        oldUserForm = true;
        return std::string(kRefreshScopes) + "&userToken=" + PercentEncode(userToken) + hostPart + tail;
    }
    // The bare versions form carries no alias, os or tokens.
    return kVersionsScope;
}

int32_t CloudAccount::CheckIn(const std::optional<std::string>& email, const std::optional<std::string>& password,
                              const std::optional<std::string>& googleToken, std::string& errorText) {
    bool oldUserForm = false;
    const std::string form = BuildCheckinForm(email, password, googleToken, oldUserForm);
    // Only the refresh form reports signing-in as the relay state.
    if (oldUserForm) context_.events->RelayStateChanged(kRelayStateSigningIn);
    HttpAbortFlag = 0;
    std::string body;
    const int32_t transport = HttpRequest(ApiBaseUrl() + kCheckinPath, std::nullopt, form, body, false, context_.http);
    // The transport code is returned as is, with body logged.
    if (transport != 0) {
        VLOG_WARN("cloud", "check-in failed: %s (%d)", body.c_str(), transport);
        return transport;
    }
    std::optional<CheckinAnswer> answer = ReadCheckinAnswer(body);
    // A body that is not a JSON object is treated as success with nothing applied.
    if (!answer) return CheckinResult::Ok;
    // An error wins over a message, and either keeps the whole answer from being applied, versions
    // and servers included.
    if (answer->error) {
        errorText = *answer->error;
        return CheckinResult::ServerError;
    }
    if (answer->message) {
        errorText = *answer->message;
        return CheckinResult::ServerMessage;
    }
    return ApplyCheckinAnswer(*answer);
}

int32_t CloudAccount::ApplyCheckinAnswer(CheckinAnswer& answer) {
    // Each present member is applied on its own; a broken one sets result without stopping the
    // rest, and when several break the last checked wins, e.g. a bad newUser and a bad host give
    // BadHost.
    int32_t result = CheckinResult::Ok;
    if (answer.newUser.present) {
        // Notifying needs the grant stored in the secret store as well; a store failure leaves the
        // in-memory record updated but reports BadNewUser.
        if (answer.newUser.value && StoreNewUserGrant(*answer.newUser.value)) {
            NotifyAccount();
        } else {
            result = CheckinResult::BadNewUser;
        }
    }
    if (answer.newHost.present) {
        if (answer.newHost.value && StoreNewHostGrant(*answer.newHost.value)) {
            NotifyConnection();
        } else {
            result = CheckinResult::BadNewHost;
        }
    }
    if (answer.user.present) {
        if (answer.user.value) {
            ApplyUser(*answer.user.value);
            NotifyAccount();
        } else {
            result = CheckinResult::BadUser;
        }
    }
    if (answer.host.present) {
        if (answer.host.value) {
            ApplyHost(*answer.host.value);
            NotifyConnection();
        } else {
            result = CheckinResult::BadHost;
        }
    }
    // These run after the records, so ApplySyncServers sees the emailVerified that this answer's
    // user set.
    if (answer.versions) ApplyVersions(std::move(*answer.versions));
    if (answer.syncServers) ApplySyncServers(*answer.syncServers);
    if (answer.iceServers) ApplyIceServers(*answer.iceServers);
    return result;
}

bool CloudAccount::StoreNewUserGrant(const NewUserGrant& grant) {
    // The record takes the token before it is stored, so it is in use in memory even if storing
    // fails.
    ApplyUser(grant.user);
    {
        std::lock_guard guard(lock_);
        account_.tokenExpiry = grant.expiresAt;
        SetRecordText(account_.userToken, grant.accessToken);
    }
    return StoreSecretValue(context_.store, kUserTokenValue, WriteStoredToken({grant.accessToken, grant.expiresAt}));
}

bool CloudAccount::StoreNewHostGrant(const NewHostGrant& grant) {
    char password[6];
    // Drawn before locking; a failed draw keeps the old password while the rest of the grant is
    // still applied.
    const bool drawn = DrawConnectionPassword(password);
    {
        std::lock_guard guard(lock_);
        connection_.id = grant.id;
        SetRecordText(connection_.hostId, grant.hostId);
        if (drawn) std::memcpy(connection_.connectionPassword, password, sizeof password);
        // Without valid key material the previous relay key and AAD stay.
        if (grant.relay) {
            std::memcpy(connection_.relayKey, grant.relay->key.data(), sizeof connection_.relayKey);
            std::memcpy(connection_.relayAad, grant.relay->aad.data(), sizeof connection_.relayAad);
        }
        connection_.tokenExpiry = grant.expiresAt;
        SetRecordText(connection_.hostToken, grant.accessToken);
    }
    if (!drawn) VLOG_ERROR("cloud", "the random source failed; the connection password is kept");
    return StoreSecretValue(context_.store, kHostTokenValue, WriteStoredToken({grant.accessToken, grant.expiresAt}));
}

void CloudAccount::ApplyUser(const CloudUser& user) {
    std::lock_guard guard(lock_);
    account_.id = user.id;
    SetRecordText(account_.name, user.name);
    SetRecordText(account_.email, user.email);
    account_.emailVerified = user.emailVerified ? 1 : 0;
}

void CloudAccount::ApplyHost(const CloudHost& host) {
    char password[6];
    // Every host answer draws a fresh connection password, so each check-in returning a host
    // changes it.
    const bool drawn = DrawConnectionPassword(password);
    if (!drawn) VLOG_ERROR("cloud", "the random source failed; the connection password is kept");
    std::lock_guard guard(lock_);
    SetRecordText(connection_.hostId, host.hostId);
    if (drawn) std::memcpy(connection_.connectionPassword, password, sizeof password);
    SetRecordText(connection_.alias, host.alias);
    SetRecordText(connection_.description, host.description);
    if (host.relay) {
        std::memcpy(connection_.relayKey, host.relay->key.data(), sizeof connection_.relayKey);
        std::memcpy(connection_.relayAad, host.relay->aad.data(), sizeof connection_.relayAad);
    }
    connection_.userId = host.userId;
    connection_.id = host.id;
    connection_.emailVerified = host.emailVerified ? 1 : 0;
}

void CloudAccount::ApplyVersions(Json::Value versions) {
    // A "local" member with this build's version and version code replaces any the server sent.
    Json::Value local(Json::objectValue);
    local["version"] = kLocalVersion;
    local["versionCode"] = kLocalVersionCode;
    versions["local"] = std::move(local);
    // The document is stored either way and VersionsText returns it, but the events sink gets it
    // only with a "windows" member and under 102400 bytes once written.
    const bool forUi = versions.isMember("windows");
    const std::string text = WriteCompactJson(versions);
    {
        std::lock_guard guard(lock_);
        versions_ = std::move(versions);
    }
    if (forUi && text.size() < kMaxVersionsMessageBytes) context_.events->VersionsChanged(text);
}

void CloudAccount::ApplySyncServers(const std::vector<std::string>& addresses) {
    // Name resolution runs outside the lock; the result replaces the old list even when empty.
    std::vector<sockaddr_in> servers = ResolveSyncServers(addresses);
    bool emailVerified = false;
    {
        std::lock_guard guard(lock_);
        syncServers_ = servers;
        emailVerified = account_.emailVerified == 1;
    }
    const bool allowRemote = context_.readSettings && context_.readSettings().core.bAllowRemoteConnection != 0;
    // The relay starts only with at least one resolved server, remote connection allowed in the
    // settings and a verified email; otherwise the relay state is reported off, as it is without a
    // settings reader.
    if (!servers.empty() && allowRemote && emailVerified) {
        context_.relay->StartWithServers(servers);
    } else {
        context_.events->RelayStateChanged(kRelayStateOff);
    }
}

void CloudAccount::ApplyIceServers(const Json::Value& array) {
    // The text is stored and sent to the events sink before the entries replace ice_.
    const std::string text = WriteIceServersText(array);
    StoreSecretValue(context_.store, kIceServersValue, text);
    context_.events->UpdateIceServers(text);
    ice_.Replace(ReadIceServerEntries(array));
}

// Both notifiers hand over a copy taken under the lock, so the sink runs without lock_ held.
void CloudAccount::NotifyAccount() { context_.events->AccountChanged(Account()); }

void CloudAccount::NotifyConnection() { context_.events->ConnectionChanged(Connection()); }

}  // namespace vantric::service
