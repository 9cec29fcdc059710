// jsoncpp helpers that never throw: typed member getters with a default for absent members
// and members of another type, a parse that reports errors instead of throwing, and the
// compact form written between programs (members in name order, one trailing newline).
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantric {

// Each getter returns `fallback` when `object` is not an object, lacks `name`, or holds a
// value of another type (or out of the type's range) under it.
std::string GetJsonString(const Json::Value& object, std::string_view name, std::string fallback = {});
int GetJsonInt(const Json::Value& object, std::string_view name, int fallback = 0);
int64_t GetJsonInt64(const Json::Value& object, std::string_view name, int64_t fallback = 0);
uint32_t GetJsonUInt(const Json::Value& object, std::string_view name, uint32_t fallback = 0);
bool GetJsonBool(const Json::Value& object, std::string_view name, bool fallback = false);
double GetJsonDouble(const Json::Value& object, std::string_view name, double fallback = 0.0);
// An empty object or array when the member is absent or of another type.
Json::Value GetJsonObject(const Json::Value& object, std::string_view name);
Json::Value GetJsonArray(const Json::Value& object, std::string_view name);

// nullopt for malformed text; `error`, when given, receives the parser's message.
std::optional<Json::Value> ParseJson(std::string_view text, std::string* error = nullptr);

// No whitespace, object members in name order, then exactly one "\n".
std::string WriteCompactJson(const Json::Value& value);

}  // namespace vantric
