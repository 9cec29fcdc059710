// The service's one cloud account: the signed-in user, this PC's host entry, the relay
// servers, the versions document and the ICE server list, and the check-in that refreshes
// them all. Records are updated and copied under one lock; hooks are called outside it.
#pragma once

#include <json/json.h>
#include <netinet/in.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/remote/cloud/checkin_response.h"
#include "service/remote/cloud/cloud_context.h"
#include "service/remote/cloud/cloud_records.h"
#include "service/remote/cloud/ice_servers.h"

namespace vantric::service {

// Results of CheckIn; a positive value is the libcurl code of a failed transfer.
struct CheckinResult {
    enum : int32_t {
        Ok = 0,
        ServerMessage = -2,  // the answer has "message"
        ServerError = -3,    // the answer has "error"
        BadNewUser = -4,     // "newUser" is incomplete or its token could not be stored
        BadNewHost = -5,     // "newHost" is incomplete or its token could not be stored
        BadUser = -6,        // "user" is incomplete
        BadHost = -7,        // "host" is incomplete
    };
};

inline constexpr const char* kLocalVersion = "7.8.1";
inline constexpr int kLocalVersionCode = 40;

class CloudAccount {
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
    AccountRecord Account() const;
    ConnectionRecord Connection() const;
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
