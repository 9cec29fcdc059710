/*
 * Tests the analytics queue against the in-test HTTPS server. Config() points the endpoint and the
 * address-lookup URL at that server, and the tests read back what the queue sent through the
 * server's request log. The queue looks up the public address once, through the ipLookupUrl route.
 * It then posts each tracked event on its own, as a one-element JSON array, in the order the
 * events were tracked. A post that times out is sent again with the same body. When the lookup
 * fails, the events go out without an "ip" property.
 */
#include "service/remote/cloud/analytics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "base/json_util.h"
#include "tests/service/cloud/cloud_fixture.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;
using service::AnalyticsConfig;
using service::AnalyticsQueue;

class AnalyticsTest : public CloudTest {
protected:
    // Builds a configuration that reaches the test server through its CA file. The 300 ms request
    // time-out and the 50 ms retry delay keep a stalled post and its resend inside the test's
    // five-second wait.
    AnalyticsConfig Config() {
        AnalyticsConfig config;
        config.endpoint = server_.BaseUrl();
        config.projectId = "p 1";
        config.credential = "dGVzdDp0ZXN0";
        config.ipLookupUrl = server_.BaseUrl() + "/ip";
        config.distinctId = "0123456789ABCDEF0123456789ABCDEF";
        config.http.caFile = caFile_;
        config.http.requestTimeout = 300ms;
        config.retryDelay = 50ms;
        return config;
    }
};

TEST_F(AnalyticsTest, SendsNothingWhenUnconfigured) {
    AnalyticsConfig config = Config();
    config.endpoint.clear();
    {
        // The inner scope ends the queue's lifetime before the server's request log is read.
        // Anything the queue sent while shutting down is therefore counted by the check below.
        AnalyticsQueue queue(config);
        EXPECT_FALSE(queue.Enabled());
        service::TrackOpenEvent(queue);
        service::TrackInstallEvent(queue);
    }
    EXPECT_TRUE(server_.Requests().empty());
    // The runtime configuration has no endpoint unless one is set.
    EXPECT_FALSE(AnalyticsQueue(AnalyticsConfig::FromConfig("id")).Enabled());
}

TEST_F(AnalyticsTest, PostsEachEventInOrderWithTheLookedUpAddress) {
    server_.Route("GET", "/ip", TestResponse{200, R"({"ip":"203.0.113.9"})"});
    // The first post stalls past the time-out, so that event is sent again.
    auto posts = std::make_shared<std::atomic<int>>(0);
    // The counter lives in a shared_ptr so that every copy of the handler adds to one count. Only
    // the first post is delayed 1000 ms, which is well past the 300 ms request time-out.
    server_.Route("POST", "/import", [posts](const RecordedRequest&) {
        return TestResponse{200, "1", false, ++*posts == 1 ? 1000ms : 0ms};
    });
    AnalyticsQueue queue(Config());
    service::TrackInstallEvent(queue);
    service::TrackOpenEvent(queue);
    service::TrackUninstallEvent(queue);
    ASSERT_TRUE(server_.WaitForRequests(5, 5000ms));  // lookup, stalled post, three posts

    const std::vector<RecordedRequest> lookups = RequestsTo("/ip");
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].query, "format=json");
    const std::vector<RecordedRequest> uploads = RequestsTo("/import");
    ASSERT_EQ(uploads.size(), 4u);
    std::vector<std::string> names;
    std::set<std::string> insertIds;
    // The loop starts at 1 because uploads[0] is the timed-out attempt. Its body is compared with
    // its resend after the loop instead.
    for (size_t i = 1; i < uploads.size(); ++i) {
        const RecordedRequest& upload = uploads[i];
        EXPECT_EQ(upload.method, "POST");
        // The project id "p 1" reaches the query percent-encoded, with the space as %20.
        EXPECT_EQ(upload.query, "strict=1&project_id=p%201");
        EXPECT_EQ(upload.Header("Content-Type"), "application/json");
        EXPECT_EQ(upload.Header("Authorization"), "Basic dGVzdDp0ZXN0");
        // These checks pin the exact text layout: a newline after each bracket, a tab before each
        // member and " : " between key and value. The last three characters must be "}\n]".
        ASSERT_EQ(upload.body.rfind("[\n{\n\t\"event\" : ", 0), 0u);
        ASSERT_EQ(upload.body.substr(upload.body.size() - 3), "}\n]");
        std::optional<Json::Value> array = ParseJson(upload.body);
        ASSERT_TRUE(array && array->isArray() && array->size() == 1u);
        const Json::Value& event = (*array)[0];
        names.push_back(event["event"].asString());
        const Json::Value& properties = event["properties"];
        EXPECT_EQ(properties["version"].asString(), "7.8.1");
        EXPECT_EQ(properties["distinct_id"].asString(), "0123456789ABCDEF0123456789ABCDEF");
        EXPECT_EQ(properties["ip"].asString(), "203.0.113.9");
        EXPECT_TRUE(properties["time"].isIntegral());
        // Each insert id is 36 characters long. The three distinct ids counted after the loop show
        // that every event gets its own id, while the resend reuses the id of the event it
        // repeats.
        EXPECT_EQ(properties["$insert_id"].asString().size(), 36u);
        insertIds.insert(properties["$insert_id"].asString());
    }
    EXPECT_EQ(uploads[0].body, uploads[1].body);  // the retry sends the same event
    EXPECT_EQ(names, (std::vector<std::string>{"install", "open", "uninstall"}));
    EXPECT_EQ(insertIds.size(), 3u);
}

TEST_F(AnalyticsTest, AnAddressLookupThatFailsLeavesOutTheAddress) {
    server_.Route("GET", "/ip", TestResponse{200, "not json"});
    server_.Route("POST", "/import", TestResponse{200, "1"});
    AnalyticsConfig config = Config();
    // The lookup answer is not JSON, so each try fails. Two tries plus the one post make the three
    // requests waited for below.
    config.lookupTries = 2;
    AnalyticsQueue queue(config);
    service::TrackOpenEvent(queue);
    ASSERT_TRUE(server_.WaitForRequests(3, 5000ms));
    EXPECT_EQ(RequestsTo("/ip").size(), 2u);
    std::optional<Json::Value> array = ParseJson(RequestsTo("/import").at(0).body);
    ASSERT_TRUE(array);
    EXPECT_FALSE((*array)[0]["properties"].isMember("ip"));
}

}  // namespace
}  // namespace vantric::test
