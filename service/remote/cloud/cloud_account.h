// The service's one cloud account: the signed-in user, this PC's host entry, the relay
// servers, the versions document and the ICE server list, and the check-in that refreshes
// them all. Records are updated and copied under one lock; hooks are called outside it.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/ipv4.h"
#include "service/core/ports/cloud_account_port.h"
#include "service/core/ports/cloud_records.h"
#include "service/remote/cloud/checkin_response.h"
#include "service/remote/cloud/cloud_context.h"
#include "service/remote/cloud/ice_servers.h"

namespace vantric::service {

inline constexpr const char* kLocalVersion = "7.8.1";
inline constexpr int kLocalVersionCode = 40;

class CloudAccount : public CloudAccountPort {
public:
    explicit CloudAccount(CloudContext context);

    const CloudContext& context() const { return context_; }

    // Start-up: the host token, the user token and the ICE servers, then the built ICE
    // configuration to the data-channel library.
    void LoadAtStartup();
    // 0 when the stored token was loaded into the record, -1 otherwise.
    int LoadUserToken();
    int LoadHostToken();
    // kIceLoadedStored, kIceLoadedDefaults or kIceKeptExisting.
    uint32_t LoadIceServers();
    std::string BuildIceServerConfig() const;
    const IceServerList& iceServers() const { return ice_; }

    // Copies taken under the account's lock.
    AccountRecord Account() const override;
    ConnectionRecord Connection() const override;
    std::vector<sockaddr_in> SyncServers() const;
    // The versions document (compact, "\n"), or empty while no check-in brought one.
    std::string VersionsText() const;
    bool SignedIn() const;

    // Signs in (e-mail and password, or a Google token), or refreshes with the stored tokens
    // when none is given. On ServerMessage and ServerError `errorText` holds the server's text.
    int32_t CheckIn(const std::optional<std::string>& email, const std::optional<std::string>& password,
                    const std::optional<std::string>& googleToken, std::string& errorText);

    // Fill the records from a grant and store its token; false when the token was not stored
    // (the record is filled either way).
    bool StoreNewUserGrant(const NewUserGrant& grant);
    bool StoreNewHostGrant(const NewHostGrant& grant);
    // Draws a new 6-character connection password; false (logged, password kept) when the
    // random source fails.
    bool GenerateConnectionPassword();

    // The API base URL of the current settings ("https://host"), empty when unknown.
    std::string ApiBaseUrl() const;
    std::string UserToken() const;
    std::string HostToken() const;
    // Log-out: deletes "UCode" and zeroes the account record; false when the value could not
    // be deleted (the record is zeroed either way).
    bool ForgetUser();

    // The account as the request handler and the remote-desktop host reach it; the cloud
    // requests are those of host_api.h.
    CheckInAnswer LogIn(const std::string& email, const std::string& password) override;
    CheckInAnswer GoogleLogIn(const std::string& token) override;
    void LogOutUser() override;
    int32_t CheckInWithStoredTokens() override;
    bool ServiceConfigured() const override;
    void RenewConnectionPassword() override;
    std::string IceServerConfig() const override;
    std::optional<std::string> VersionsDocument() const override;
    std::optional<std::string> HostList() const override;
    std::optional<std::string> AccountCredential() const override;
    std::optional<std::string> HostLookUp(const std::string& hostId) const override;
    std::optional<std::string> AliasUpdate() const override;
    // The removal's report reaches the UI program from the removal's own thread.
    void RemoveHostEntry(const std::string& hostId) override;
    int32_t CheckCredential(int32_t userId, int32_t credentialId, std::string_view code) const override;

private:
    std::string BuildCheckinForm(const std::optional<std::string>& email, const std::optional<std::string>& password,
                                 const std::optional<std::string>& googleToken, bool& oldUserForm) const;
    int32_t ApplyCheckinAnswer(CheckinAnswer& answer);
    void ApplyUser(const CloudUser& user);
    void ApplyHost(const CloudHost& host);
    void ApplyVersions(Json::Value versions);
    void ApplySyncServers(const std::vector<std::string>& addresses);
    void ApplyIceServers(const Json::Value& array);
    void NotifyAccount();
    void NotifyConnection();

    CloudContext context_;
    mutable std::mutex lock_;
    AccountRecord account_{};
    ConnectionRecord connection_{};
    std::vector<sockaddr_in> syncServers_;
    Json::Value versions_;  // null until a check-in answer carries "versions"
    IceServerList ice_;
};

}  // namespace vantric::service
