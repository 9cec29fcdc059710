// Reading the check-in answer of the cloud into typed parts. Every member is type-checked:
// a member of the wrong type counts as missing, and malformed input is never an exception.
#pragma once

#include <json/json.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantric::service {

struct CloudUser {
    int32_t id = 0;
    std::string name;
    std::string email;
    bool emailVerified = false;  // "email_verified_at" is present and not null
};

struct RelayKeyMaterial {
    std::array<uint8_t, 32> key{};
    std::array<uint8_t, 6> aad{};
};

struct CloudHost {
    int32_t id = 0;
    std::string hostId;
    int32_t userId = 0;
    std::string alias;
    std::string description;
    bool emailVerified = false;
    // Set only when "aes_key" is 64 and "gcm_aad" 12 hexadecimal digits.
    std::optional<RelayKeyMaterial> relay;
};

struct NewUserGrant {
    uint32_t expiresAt = 0;
    std::string accessToken;
    CloudUser user;
};

struct NewHostGrant {
    uint32_t expiresAt = 0;
    std::string accessToken;
    int32_t id = 0;
    std::string hostId;
    std::optional<RelayKeyMaterial> relay;
};

// A member that may be absent, present and usable, or present and lacking a required part.
template <typename T>
struct AnswerMember {
    bool present = false;
    std::optional<T> value;  // set when present and complete
};

struct CheckinAnswer {
    std::optional<std::string> error;    // the text of "error"
    std::optional<std::string> message;  // the text of "message"
    AnswerMember<NewUserGrant> newUser;
    AnswerMember<NewHostGrant> newHost;
    AnswerMember<CloudUser> user;
    AnswerMember<CloudHost> host;
    std::optional<Json::Value> versions;                  // the "versions" object
    std::optional<std::vector<std::string>> syncServers;  // addresses of "servers" entries of type "sync"
    std::optional<Json::Value> iceServers;                // the "iceServers" array when it is not empty
};

// nullopt when the body is not a JSON object.
std::optional<CheckinAnswer> ReadCheckinAnswer(std::string_view body);

std::optional<CloudUser> ReadCloudUser(const Json::Value& user);
std::optional<CloudHost> ReadCloudHost(const Json::Value& host);
std::optional<NewUserGrant> ReadNewUserGrant(const Json::Value& grant);
std::optional<NewHostGrant> ReadNewHostGrant(const Json::Value& grant);

// Relay key and AAD from their hexadecimal texts; nullopt unless they are exactly 64 and 12
// hexadecimal digits.
std::optional<RelayKeyMaterial> DecodeRelayKeyMaterial(std::string_view aesKey, std::string_view gcmAad);

}  // namespace vantric::service
