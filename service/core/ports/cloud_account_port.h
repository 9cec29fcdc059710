// The cloud account as the request handler and the remote-desktop host reach it. By default
// nobody is signed in and this PC has no host entry: records are zeroed, every cloud request
// fails without being sent and sign-in is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/core/ports/cloud_records.h"

namespace vantric::service {

// Results of a check-in; a positive value is the libcurl code of a failed transfer.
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

// Results of checking a peer's account credential with the cloud.
struct CredentialCheckResult {
    enum : int32_t { Match = 0, ServerError = -1, ServerMessage = -2, Malformed = -3, Mismatch = -4 };
};

// The answer to a sign-in request.
struct CheckInAnswer {
    bool ok = false;
    std::string error;  // sent back after a failure when not empty
};

class CloudAccountPort {
public:
    virtual ~CloudAccountPort() = default;

    // ServiceOp::Login and ServiceOp::GoogleLogin.
    virtual CheckInAnswer LogIn(const std::string& email, const std::string& password) { return {}; }
    virtual CheckInAnswer GoogleLogIn(const std::string& token) { return {}; }
    // The relay is stopped and the user signed out, as far as the cloud answers.
    virtual void LogOutUser() {}
    // A check-in with the stored tokens: a CheckinResult value.
    virtual int32_t CheckInWithStoredTokens() { return CheckinResult::BadUser; }
    // False while the API host is a reserved name that never exists (the default hosts):
    // no cloud service is configured.
    virtual bool ServiceConfigured() const { return true; }

    // Copies of the records.
    virtual AccountRecord Account() const { return {}; }
    virtual ConnectionRecord Connection() const { return {}; }
    // Draws a new connection password (kept when the random source fails).
    virtual void RenewConnectionPassword() {}
    // The ICE configuration text of the data-channel library; empty when none.
    virtual std::string IceServerConfig() const { return {}; }
    // The versions document (compact, "\n"); nullopt while no check-in brought one.
    virtual std::optional<std::string> VersionsDocument() const { return std::nullopt; }

    // Cloud API answers; nullopt when not signed in or the request failed.
    virtual std::optional<std::string> HostList() const { return std::nullopt; }
    virtual std::optional<std::string> AccountCredential() const { return std::nullopt; }
    virtual std::optional<std::string> HostLookUp(const std::string& hostId) const { return std::nullopt; }
    virtual std::optional<std::string> AliasUpdate() const { return std::nullopt; }
    // Removes that host entry on a thread of its own; the report reaches the UI program.
    virtual void RemoveHostEntry(const std::string& hostId) {}
    // A peer's account credential against the cloud's record: a CredentialCheckResult value.
    virtual int32_t CheckCredential(int32_t userId, int32_t credentialId, std::string_view code) const {
        return CredentialCheckResult::Mismatch;
    }
};

}  // namespace vantric::service
