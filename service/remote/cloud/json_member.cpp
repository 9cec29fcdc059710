/*
 * Gives an "error" or "message" member as text, dropping the newline WriteCompactJson ends
 * non-string values with.
 */
#include "service/remote/cloud/json_member.h"

#include "base/json_util.h"

namespace vantric::service {

std::string MemberText(const Json::Value& value) {
    if (value.isString()) return value.asString();
    std::string text = WriteCompactJson(value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace vantric::service
