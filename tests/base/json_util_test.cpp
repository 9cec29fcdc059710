/*
 * Tests the JSON helpers: typed getters that return a fallback when a member is missing or of the
 * wrong type, object and array getters that return empty containers instead, parsing that reports
 * an error on malformed or too deeply nested text, and a compact writer whose output is sorted and
 * ends in a newline. One sample document holding every JSON kind feeds the getter tests.
 */
#include "base/json_util.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantric {
namespace {

// On a parse failure the test records it and goes on with a null value, so the later expectations
// fail rather than the test crashing.
Json::Value Sample() {
    auto parsed = ParseJson(R"({"text":"hi","int":-7,"big":5000000000,"uint":4000000000,"flag":true,)"
                            R"("real":1.5,"object":{"k":1},"array":[1,2],"null":null})");
    EXPECT_TRUE(parsed);
    return parsed.value_or(Json::Value());
}

// One row per member: what each getter should return for it, given the fallbacks in the table.
struct GetterCase {
    const char* member;
    std::string text;
    int intValue;
    int64_t int64Value;
    uint32_t uintValue;
    bool boolValue;
    double doubleValue;
};

TEST(JsonUtil, TypedGettersFallBackOnAbsentOrWrongTypes) {
    const Json::Value sample = Sample();
    // Fallbacks used below: "d", 11, 12, 13, true, 0.25.
    const GetterCase cases[] = {
        {"absent", "d", 11, 12, 13, true, 0.25},
        {"null", "d", 11, 12, 13, true, 0.25},
        {"text", "hi", 11, 12, 13, true, 0.25},
        {"int", "d", -7, -7, 13, true, -7.0},
        {"big", "d", 11, 5000000000, 13, true, 5000000000.0},
        {"uint", "d", 11, 4000000000, 4000000000u, true, 4000000000.0},
        {"flag", "d", 11, 12, 13, true, 0.25},
        {"real", "d", 11, 12, 13, true, 1.5},
        {"object", "d", 11, 12, 13, true, 0.25},
        {"array", "d", 11, 12, 13, true, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(GetJsonString(sample, c.member, "d"), c.text);
        EXPECT_EQ(GetJsonInt(sample, c.member, 11), c.intValue);
        EXPECT_EQ(GetJsonInt64(sample, c.member, 12), c.int64Value);
        EXPECT_EQ(GetJsonUInt(sample, c.member, 13), c.uintValue);
        EXPECT_EQ(GetJsonBool(sample, c.member, true), c.boolValue);
        EXPECT_DOUBLE_EQ(GetJsonDouble(sample, c.member, 0.25), c.doubleValue);
    }
    // With no fallback given, the bool getter returns false for an absent member.
    EXPECT_FALSE(GetJsonBool(sample, "flag-absent"));
    EXPECT_EQ(GetJsonInt(sample, "real", 3), 3);  // 1.5 is not an integer
}

TEST(JsonUtil, ObjectAndArrayGetters) {
    const Json::Value sample = Sample();
    EXPECT_EQ(GetJsonObject(sample, "object")["k"].asInt(), 1);
    EXPECT_EQ(GetJsonArray(sample, "array").size(), 2u);
    // A member of the wrong kind, array or string, gives an empty object just like a missing
    // member.
    for (const char* member : {"absent", "array", "text"}) {
        SCOPED_TRACE(member);
        Json::Value object = GetJsonObject(sample, member);
        EXPECT_TRUE(object.isObject());
        EXPECT_EQ(object.size(), 0u);
    }
    Json::Value array = GetJsonArray(sample, "object");
    EXPECT_TRUE(array.isArray());
    EXPECT_EQ(array.size(), 0u);
}

TEST(JsonUtil, GettersOnValuesThatAreNotObjects) {
    // Null, number, string and array values have no named members, so every getter returns its
    // fallback.
    for (const Json::Value& value : {Json::Value(), Json::Value(3), Json::Value("x"), Json::Value(Json::arrayValue)}) {
        EXPECT_EQ(GetJsonString(value, "a", "d"), "d");
        EXPECT_EQ(GetJsonInt(value, "a", 9), 9);
        EXPECT_TRUE(GetJsonObject(value, "a").isObject());
    }
}

TEST(JsonUtil, ParseRefusesMalformedText) {
    for (const char* text : {"", "{", "{\"a\":}", "[1,,2]", "{'a':1}", "nul"}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(ParseJson(text, &error).has_value());
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(ParseJson(std::string(100000, '[')).has_value());  // nesting past the limit
    // ParseJson returns an optional, so it is checked for a value before it is dereferenced.
    ASSERT_TRUE(ParseJson("[1]"));
    EXPECT_EQ((*ParseJson("[1]"))[0].asInt(), 1);
}

TEST(JsonUtil, CompactWriterSortsMembersAndEndsWithOneNewline) {
    Json::Value value(Json::objectValue);
    // Members inserted as b then a come out as a then b, which shows sorting by name rather than
    // insertion order.
    value["b"] = "x";
    value["a"] = 1;
    EXPECT_EQ(WriteCompactJson(value), "{\"a\":1,\"b\":\"x\"}\n");

    Json::Value entry(Json::objectValue);
    // Empty strings stay in the output as members with "" rather than being dropped.
    entry["username"] = "";
    entry["url"] = "stun:stun.example.invalid:3478";
    entry["credential"] = "";
    Json::Value list(Json::arrayValue);
    list.append(entry);
    list.append(Json::Value(true));
    EXPECT_EQ(WriteCompactJson(list),
              "[{\"credential\":\"\",\"url\":\"stun:stun.example.invalid:3478\",\"username\":\"\"},true]\n");
    // Even a null value and an empty object get the trailing newline.
    EXPECT_EQ(WriteCompactJson(Json::Value()), "null\n");
    EXPECT_EQ(WriteCompactJson(Json::Value(Json::objectValue)), "{}\n");
}

}  // namespace
}  // namespace vantric
