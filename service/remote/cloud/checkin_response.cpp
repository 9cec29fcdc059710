/*
 * Turns the cloud's check-in answer into typed structures without throwing. ReadCheckinAnswer
 * parses the body and, for each known member, records whether it is present and, through the Read*
 * functions, whether it was complete, so a caller can tell a missing member from a broken one. The
 * readers type-check through the member helpers, reject over-long tokens and host ids, keep only
 * sync-type server addresses and decode the relay key and AAD from hexadecimal.
 */
#include "service/remote/cloud/checkin_response.h"

#include "base/json_util.h"
#include "service/remote/cloud/json_member.h"

namespace vantric::service {
namespace {

// Record fields that would be corrupted by cutting: longer values count as missing.
constexpr size_t kMaxTokenBytes = 2048;
// A host id over 12 bytes makes the whole host or host grant unreadable.
constexpr size_t kMaxHostIdBytes = 12;
// Sync addresses longer than this are cut to this size by ReadSyncServers rather than dropped.
constexpr size_t kMaxSyncAddressBytes = 256;

// Gives the value of one hexadecimal digit in either case, or -1 for any other character; 'b' and
// 'B' both give 11.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <size_t N>
bool DecodeHex(std::string_view text, std::array<uint8_t, N>& out) {
    // Exactly two digits per byte: for the 6-byte AAD that is 12 digits, e.g. "0a1B00ff0010" gives
    // 0x0a 0x1b 0x00 0xff 0x00 0x10. A bad digit returns false with out possibly part-written.
    if (text.size() != 2 * N) return false;
    for (size_t i = 0; i < N; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // High nibble first: "7f" gives 7 << 4 | 15 = 127.
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

bool EmailVerified(const Json::Value& object) {
    // Verified means present and not null, whatever the type; ReadCloudUser and ReadCloudHost
    // separately require the member to exist.
    const Json::Value* member = FindMember(object, "email_verified_at");
    return member && !member->isNull();
}

std::optional<std::string> Token(const Json::Value& grant) {
    std::optional<std::string> token = StringMember(grant, "access_token");
    // A missing, non-string or over-long token counts as absent, which makes the whole grant
    // absent.
    if (!token || token->size() > kMaxTokenBytes) return std::nullopt;
    return token;
}

std::optional<std::string> HostId(const Json::Value& host) {
    std::optional<std::string> id = StringMember(host, "host_id");
    if (!id || id->size() > kMaxHostIdBytes) return std::nullopt;
    return id;
}

template <typename T, typename Reader>
AnswerMember<T> ReadMember(const Json::Value& answer, std::string_view name, Reader reader) {
    // present is set whenever the member exists, whatever its content; value is what the reader
    // made of it, nullopt when the reader rejected it.
    AnswerMember<T> member;
    if (const Json::Value* value = FindMember(answer, name)) {
        member.present = true;
        member.value = reader(*value);
    }
    return member;
}

std::vector<std::string> ReadSyncServers(const Json::Value& servers) {
    std::vector<std::string> addresses;
    for (const Json::Value& entry : servers) {
        std::optional<std::string> address = StringMember(entry, "address");
        std::optional<std::string> type = StringMember(entry, "type");
        // Entries without a string address and type, or of another type, are skipped; the order of
        // the rest is kept.
        if (!address || !type || *type != "sync") continue;
        if (address->size() > kMaxSyncAddressBytes) address->resize(kMaxSyncAddressBytes);
        addresses.push_back(std::move(*address));
    }
    return addresses;
}

}  // namespace

std::optional<RelayKeyMaterial> DecodeRelayKeyMaterial(std::string_view aesKey, std::string_view gcmAad) {
    RelayKeyMaterial material;
    // Either text failing makes the whole material absent, so a key is never paired with a default
    // AAD.
    if (!DecodeHex(aesKey, material.key) || !DecodeHex(gcmAad, material.aad)) return std::nullopt;
    return material;
}

std::optional<CloudUser> ReadCloudUser(const Json::Value& user) {
    std::optional<std::string> name = StringMember(user, "name");
    std::optional<std::string> email = StringMember(user, "email");
    std::optional<int32_t> id = IntMember(user, "id");
    // "email_verified_at" must exist but may be null; null only leaves emailVerified false.
    if (!name || !email || !id || !FindMember(user, "email_verified_at")) return std::nullopt;
    return CloudUser{*id, std::move(*name), std::move(*email), EmailVerified(user)};
}

std::optional<CloudHost> ReadCloudHost(const Json::Value& host) {
    std::optional<std::string> description = StringMember(host, "description");
    std::optional<std::string> alias = StringMember(host, "alias");
    std::optional<int32_t> id = IntMember(host, "id");
    std::optional<int32_t> userId = IntMember(host, "user_id");
    std::optional<std::string> aesKey = StringMember(host, "aes_key");
    std::optional<std::string> gcmAad = StringMember(host, "gcm_aad");
    std::optional<std::string> hostId = HostId(host);
    // Every listed member is required; the relay material alone may fail on its own, leaving relay
    // unset while the host is still returned.
    if (!description || !alias || !id || !userId || !FindMember(host, "email_verified_at") || !aesKey || !gcmAad ||
        !hostId) {
        return std::nullopt;
    }
    CloudHost result;
    result.id = *id;
    result.hostId = std::move(*hostId);
    result.userId = *userId;
    result.alias = std::move(*alias);
    result.description = std::move(*description);
    result.emailVerified = EmailVerified(host);
    result.relay = DecodeRelayKeyMaterial(*aesKey, *gcmAad);
    return result;
}

std::optional<NewUserGrant> ReadNewUserGrant(const Json::Value& grant) {
    std::optional<uint32_t> expiresAt = UIntMember(grant, "expires_at");
    std::optional<std::string> token = Token(grant);
    const Json::Value* userValue = FindMember(grant, "user");
    // A user member that fails ReadCloudUser fails the whole grant, as does a missing one.
    std::optional<CloudUser> user = userValue ? ReadCloudUser(*userValue) : std::nullopt;
    if (!expiresAt || !token || !user) return std::nullopt;
    return NewUserGrant{*expiresAt, std::move(*token), std::move(*user)};
}

std::optional<NewHostGrant> ReadNewHostGrant(const Json::Value& grant) {
    std::optional<uint32_t> expiresAt = UIntMember(grant, "expires_at");
    std::optional<std::string> token = Token(grant);
    const Json::Value* host = FindMember(grant, "host");
    // The host object needs the hex key pair, id and host id, but unlike ReadCloudHost no alias,
    // description or user id.
    if (!expiresAt || !token || !host) return std::nullopt;
    std::optional<std::string> aesKey = StringMember(*host, "aes_key");
    std::optional<std::string> gcmAad = StringMember(*host, "gcm_aad");
    std::optional<int32_t> id = IntMember(*host, "id");
    std::optional<std::string> hostId = HostId(*host);
    if (!aesKey || !gcmAad || !id || !hostId) return std::nullopt;
    return NewHostGrant{*expiresAt, std::move(*token), *id, std::move(*hostId),
                        DecodeRelayKeyMaterial(*aesKey, *gcmAad)};
}

std::optional<CheckinAnswer> ReadCheckinAnswer(std::string_view body) {
    std::optional<Json::Value> root = ParseJson(body);
    if (!root || !root->isObject()) return std::nullopt;
    CheckinAnswer answer;
    // error and message are taken in any JSON type through MemberText; CheckIn looks at them
    // before applying anything else.
    if (const Json::Value* error = FindMember(*root, "error")) answer.error = MemberText(*error);
    if (const Json::Value* message = FindMember(*root, "message")) answer.message = MemberText(*message);
    answer.newUser = ReadMember<NewUserGrant>(*root, "newUser", ReadNewUserGrant);
    answer.newHost = ReadMember<NewHostGrant>(*root, "newHost", ReadNewHostGrant);
    answer.user = ReadMember<CloudUser>(*root, "user", ReadCloudUser);
    answer.host = ReadMember<CloudHost>(*root, "host", ReadCloudHost);
    // versions, servers and iceServers of the wrong JSON type are ignored rather than failing the
    // answer; an empty iceServers array also counts as absent, while a servers array without sync
    // entries still yields an empty list.
    if (const Json::Value* versions = FindMember(*root, "versions"); versions && versions->isObject()) {
        answer.versions = *versions;
    }
    if (const Json::Value* servers = FindMember(*root, "servers"); servers && servers->isArray()) {
        answer.syncServers = ReadSyncServers(*servers);
    }
    if (const Json::Value* ice = FindMember(*root, "iceServers"); ice && ice->isArray() && !ice->empty()) {
        answer.iceServers = *ice;
    }
    return answer;
}

}  // namespace vantric::service
