#include <gtest/gtest.h>

#include "ice_servers.h"

namespace vantric::channel {
namespace {

TEST(IceServers, ConvertsUrlsToWebrtcbinForm) {
    struct Case {
        const char* url;
        const char* user;
        const char* credential;
        const char* expected;  // nullptr: not a server of that kind
    };
    const Case stun[] = {
        {"stun:stun.example.org:19302", "", "", "stun://stun.example.org:19302"},
        {"stun:stun.example.org", "", "", "stun://stun.example.org:3478"},
        {"stun:[::1]", "", "", "stun://[::1]:3478"},
        {"turn:relay.example.org", "", "", nullptr},
    };
    for (const Case& c : stun) {
        auto uri = StunUri(c.url);
        EXPECT_EQ(uri.has_value(), c.expected != nullptr) << c.url;
        if (uri && c.expected) {
            EXPECT_EQ(*uri, c.expected);
        }
    }
    const Case turn[] = {
        {"turn:relay.example.org", "me@example.org", "p:w", "turn://me%40example.org:p%3Aw@relay.example.org:3478"},
        {"turn:127.0.0.1:5000?transport=udp", "u", "c", "turn://u:c@127.0.0.1:5000?transport=udp"},
        {"turns:relay.example.org", "u", "c", "turns://u:c@relay.example.org:5349"},
        {"stun:relay.example.org", "u", "c", nullptr},
        {"turn:", "u", "c", nullptr},
    };
    for (const Case& c : turn) {
        auto uri = TurnUri(c.url, c.user, c.credential);
        EXPECT_EQ(uri.has_value(), c.expected != nullptr) << c.url;
        if (uri && c.expected) {
            EXPECT_EQ(*uri, c.expected);
        }
    }
}

TEST(IceServers, ParsesTheConfigurationText) {
    auto servers =
        ParseIceServerConfig(R"([{"credential":"","url":"stun:a.example:19302","username":""},)"
                             R"({"credential":"","url":"stun:b.example","username":""},{"username":"x"},5,["url"],)"
                             R"({"credential":"pw","url":"turn:t.example","username":"u@example.org"}])"
                             "\n");
    ASSERT_TRUE(servers);
    EXPECT_EQ(servers->stunServer, "stun://a.example:19302");
    ASSERT_EQ(servers->turnServers.size(), 1u);
    EXPECT_EQ(servers->turnServers[0], "turn://u%40example.org:pw@t.example:3478");

    auto empty = ParseIceServerConfig("null\n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->stunServer.empty());
    EXPECT_TRUE(empty->turnServers.empty());
    EXPECT_FALSE(ParseIceServerConfig("{\"url\":\"stun:x\"}"));
    EXPECT_FALSE(ParseIceServerConfig("[garbage"));
}

}  // namespace
}  // namespace vantric::channel
