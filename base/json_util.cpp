/*
 * Reads typed members out of jsoncpp values by looking each one up once and checking its type
 * before converting, parses text into an optional instead of throwing, and writes values as one
 * compact line.
 */
#include "base/json_util.h"

#include <memory>

namespace vantric {
namespace {

// The range form of find takes the string_view without needing a terminating null and returns null
// for an absent member; a non-object never reaches it.
const Json::Value* Member(const Json::Value& object, std::string_view name) {
    if (!object.isObject()) return nullptr;
    return object.find(name.data(), name.data() + name.size());
}

}  // namespace

std::string GetJsonString(const Json::Value& object, std::string_view name, std::string fallback) {
    const Json::Value* member = Member(object, name);
    return member && member->isString() ? member->asString() : std::move(fallback);
}

int GetJsonInt(const Json::Value& object, std::string_view name, int fallback) {
    const Json::Value* member = Member(object, name);
    // isInt also checks the range, so 3000000000 in the text falls back here while GetJsonUInt
    // would accept it.
    return member && member->isInt() ? member->asInt() : fallback;
}

int64_t GetJsonInt64(const Json::Value& object, std::string_view name, int64_t fallback) {
    const Json::Value* member = Member(object, name);
    return member && member->isInt64() ? member->asInt64() : fallback;
}

uint32_t GetJsonUInt(const Json::Value& object, std::string_view name, uint32_t fallback) {
    const Json::Value* member = Member(object, name);
    return member && member->isUInt() ? member->asUInt() : fallback;
}

bool GetJsonBool(const Json::Value& object, std::string_view name, bool fallback) {
    const Json::Value* member = Member(object, name);
    return member && member->isBool() ? member->asBool() : fallback;
}

double GetJsonDouble(const Json::Value& object, std::string_view name, double fallback) {
    const Json::Value* member = Member(object, name);
    // isDouble accepts integer members too, so a member written as 2 reads as 2.0.
    return member && member->isDouble() ? member->asDouble() : fallback;
}

Json::Value GetJsonObject(const Json::Value& object, std::string_view name) {
    const Json::Value* member = Member(object, name);
    // The member is returned as a copy, so changes to the result never reach object.
    return member && member->isObject() ? *member : Json::Value(Json::objectValue);
}

Json::Value GetJsonArray(const Json::Value& object, std::string_view name) {
    const Json::Value* member = Member(object, name);
    return member && member->isArray() ? *member : Json::Value(Json::arrayValue);
}

std::optional<Json::Value> ParseJson(std::string_view text, std::string* error) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string message;
    // The reader reports malformed text through its result; it throws only on resource
    // exhaustion (such as nesting past its depth limit), which is caught here too.
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &value, &message)) return value;
    } catch (const std::exception& e) {
        // A thrown message takes the place of the parser's own, and both failures report through
        // error.
        message = e.what();
    }
    if (error) *error = message;
    return std::nullopt;
}

std::string WriteCompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole value on one line; the newline is added afterwards, so
    // it is the only one.
    builder["indentation"] = "";
    return Json::writeString(builder, value) + "\n";
}

}  // namespace vantric
