// Type-checked access to members of JSON answers from outside: a member of the wrong type
// counts as missing, and nothing here throws.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantric::service {

// The member, or null when `object` is not an object or lacks it.
inline const Json::Value* FindMember(const Json::Value& object, std::string_view name) {
    if (!object.isObject()) return nullptr;
    return object.find(name.data(), name.data() + name.size());
}

inline std::optional<std::string> StringMember(const Json::Value& object, std::string_view name) {
    const Json::Value* member = FindMember(object, name);
    if (!member || !member->isString()) return std::nullopt;
    return member->asString();
}

inline std::optional<int32_t> IntMember(const Json::Value& object, std::string_view name) {
    const Json::Value* member = FindMember(object, name);
    if (!member || !member->isInt()) return std::nullopt;
    return member->asInt();
}

inline std::optional<uint32_t> UIntMember(const Json::Value& object, std::string_view name) {
    const Json::Value* member = FindMember(object, name);
    if (!member || !member->isUInt()) return std::nullopt;
    return member->asUInt();
}

inline std::optional<uint64_t> UInt64Member(const Json::Value& object, std::string_view name) {
    const Json::Value* member = FindMember(object, name);
    if (!member || !member->isUInt64()) return std::nullopt;
    return member->asUInt64();
}

// The text of an "error" or "message" member: a string as it is, any other value in its
// compact JSON form.
std::string MemberText(const Json::Value& value);

}  // namespace vantric::service
