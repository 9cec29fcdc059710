/*
 * Judges the cloud API's answer bodies, which come from outside. Each reader parses the bytes as
 * JSON and checks members in a fixed order: "error" first, then "message", then the members it
 * expects. It maps what it finds to its own result code. AnswerObject turns any body that is not a
 * JSON object into a null value; the readers that need an object test isObject() on that value
 * before reading its members.
 */
#include "service/remote/cloud/cloud_answers.h"

#include <strings.h>

#include "base/json_util.h"
#include "service/remote/cloud/json_member.h"

namespace vantric::service {
namespace {

// An answer that is a JSON object, else a null value.
Json::Value AnswerObject(std::string_view body) {
    std::optional<Json::Value> answer = ParseJson(body);
    return answer && answer->isObject() ? std::move(*answer) : Json::Value();
}

}  // namespace

bool IsUnauthenticatedAnswer(std::string_view body) {
    // Unlike the other readers, this one does not require an object. Whatever JSON parses is
    // passed to StringMember.
    std::optional<Json::Value> answer = ParseJson(body);
    if (!answer) return false;
    std::optional<std::string> message = StringMember(*answer, "message");
    // strcasecmp ignores letter case, so "unauthenticated." also matches. The trailing period is
    // still required.
    return message && strcasecmp(message->c_str(), "Unauthenticated.") == 0;
}

int32_t ReadLogOutAnswer(std::string_view body) {
    const Json::Value answer = AnswerObject(body);
    if (FindMember(answer, "error")) return -1;
    if (FindMember(answer, "message")) return -2;
    return 0;
}

int32_t ReadRemoveHostAnswer(std::string_view body, Json::Value& report) {
    const Json::Value answer = AnswerObject(body);
    if (const Json::Value* error = FindMember(answer, "error")) {
        report["error"] = *error;
        return -1;
    }
    if (FindMember(answer, "message")) {
        // A "message" reaches the UI program as "token_expired", not as the server's own text.
        report["error"] = "token_expired";
        return -2;
    }
    const Json::Value* success = FindMember(answer, "success");
    // With no "success" member, the report still gets "success": null, and the result is 0.
    report["success"] = success ? *success : Json::Value();
    return 0;
}

int32_t ReadCredentialAnswer(std::string_view body, int32_t userId, int32_t credentialId, std::string_view code) {
    const Json::Value answer = AnswerObject(body);
    // The object test comes first here, so a body that does not parse, or is an array, is
    // Malformed rather than a match or a server answer.
    if (!answer.isObject()) return CredentialCheckResult::Malformed;
    if (FindMember(answer, "error")) return CredentialCheckResult::ServerError;
    if (FindMember(answer, "message")) return CredentialCheckResult::ServerMessage;
    const Json::Value* id = FindMember(answer, "id");
    const Json::Value* checkedUser = FindMember(answer, "userID");
    const Json::Value* checkedCode = FindMember(answer, "code");
    if (!id || !checkedUser || !checkedCode) return CredentialCheckResult::Malformed;
    // Each member must have the right JSON type as well as the right value. For credential id 7,
    // an "id" of "7" as a string gives Mismatch, not Malformed.
    const bool match = id->isInt() && id->asInt() == credentialId && checkedUser->isInt() &&
                       checkedUser->asInt() == userId && checkedCode->isString() && checkedCode->asString() == code;
    return match ? CredentialCheckResult::Match : CredentialCheckResult::Mismatch;
}

int32_t ReadGameFileAnswer(std::string_view body, std::string& url, uint32_t& fileId) {
    const Json::Value answer = AnswerObject(body);
    if (!answer.isObject()) return GameFileResult::Malformed;
    if (FindMember(answer, "error")) return GameFileResult::ServerError;
    if (FindMember(answer, "message")) return GameFileResult::ServerMessage;
    std::optional<std::string> address = StringMember(answer, "url");
    std::optional<uint32_t> id = UIntMember(answer, "id");
    // With kMaxGameFileUrlBytes at 511, a 511-byte url is taken and a 512-byte one is Malformed.
    // On any Malformed result, `url` and `fileId` are left as they were.
    if (!address || !id || address->size() > kMaxGameFileUrlBytes) return GameFileResult::Malformed;
    url = std::move(*address);
    fileId = *id;
    return GameFileResult::Ok;
}

std::optional<std::string> ReadPublicAddress(std::string_view body) {
    std::optional<Json::Value> answer = ParseJson(body);
    // No object test here either: StringMember alone decides whether a parsed value has an "ip".
    std::optional<std::string> ip = answer ? StringMember(*answer, "ip") : std::nullopt;
    // With a limit of 20, a dotted IPv4 address (at most 15 characters) passes. A full-length IPv6
    // address (up to 39 characters) is refused.
    if (!ip || ip->empty() || ip->size() > kMaxPublicAddressChars) return std::nullopt;
    return ip;
}

}  // namespace vantric::service
