/*
 * Tests the host API helpers that sit on a signed-in CloudAccount: host listing and lookup, alias
 * update, credentials, log-out, host removal, peer credential checks and game file downloads. It
 * also tests the percent and Base64 encoders they use. Most helpers return -1 and send nothing
 * while signed out. A reply's "error" member maps to -1 and its "message" member to -2, while
 * transport failures keep libcurl's code. RemoveHost reports every outcome through the
 * RemoveHostReport hook as one JSON line. HostApiTest builds one account per test from the
 * fixture's context.
 */
#include "service/remote/cloud/host_api.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "service/remote/cloud/secret_values.h"
#include "service/remote/cloud/url_encoding.h"
#include "tests/service/cloud/cloud_fixture.h"

namespace vantric::test {
namespace {

using service::CloudAccount;
using service::RecordText;

class HostApiTest : public CloudTest {
protected:
    HostApiTest() : account_(MakeContext()) {}
    CloudAccount account_;
};

TEST_F(HostApiTest, NothingIsSentWhileSignedOut) {
    std::string body;
    // Each signed-out call returns -1 before any request is made. The server log stays empty, yet
    // RemoveHost still reports an "unknown" error for the host id.
    EXPECT_EQ(service::ListCloudHosts(account_, body), -1);
    EXPECT_EQ(service::RequestAccountCredential(account_, body), -1);
    EXPECT_EQ(service::LogOut(account_), -1);
    EXPECT_EQ(service::RemoveHost(account_, "h1"), -1);
    EXPECT_TRUE(server_.Requests().empty());
    ASSERT_EQ(hooks_.removeReports.size(), 1u);
    EXPECT_EQ(hooks_.removeReports[0], "{\"error\":\"unknown\",\"hostID\":\"h1\"}\n");
}

TEST_F(HostApiTest, RequestsCarryTheBearerTokenAndUnauthenticatedIsMinusTwo) {
    SignIn(account_, "tok");
    server_.Route("GET", "/api/v1/hosts", TestResponse{401, R"({"message":"unauthenticated."})"});
    std::string body;
    // A 401 gives -2, and the reply body is still handed back to the caller.
    EXPECT_EQ(service::ListCloudHosts(account_, body), -2);
    EXPECT_EQ(body, R"({"message":"unauthenticated."})");
    server_.Route("GET", "/api/v1/hosts", TestResponse{200, R"([{"host_id":"1"}])"});
    EXPECT_EQ(service::ListCloudHosts(account_, body), 0);
    EXPECT_EQ(body, R"([{"host_id":"1"}])");
    const std::vector<RecordedRequest> requests = RequestsTo("/api/v1/hosts");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Authorization"), "Bearer tok");

    // The look-up needs no sign-in and encodes the id as one path segment.
    server_.Route("GET", "/api/v1/host/a%2Fb%3Fc", TestResponse{200, "{\"found\":true}"});
    // '/' and '?' in the id are percent-encoded, so the whole id stays one path segment. No
    // Authorization header is sent for this request.
    EXPECT_EQ(service::LookUpCloudHost(account_, "a/b?c", body), 0);
    EXPECT_EQ(body, "{\"found\":true}");
    EXPECT_EQ(RequestsTo("/api/v1/host/a%2Fb%3Fc").back().Header("Authorization"), "");
}

TEST_F(HostApiTest, AliasUpdateAndCredentialPostForms) {
    SignIn(account_);
    // The newHost answer sets a host id containing a space, which must appear as %20 in the
    // alias-update path below.
    AnswerCheckin(
        R"({"newHost":{"expires_at":1,"access_token":"ht","host":{"id":3,"host_id":"H 1","aes_key":"","gcm_aad":""}}})");
    std::string error;
    ASSERT_EQ(account_.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    server_.Route("POST", "/api/v1/hosts/H%201", TestResponse{200, "{\"ok\":1}"});
    server_.Route("POST", "/api/v1/credential", TestResponse{200, R"({"id":5,"user_id":7,"code":"x"})"});
    std::string body;
    EXPECT_EQ(service::UpdateHostAlias(account_, body), 0);
    EXPECT_EQ(body, "{\"ok\":1}");
    // The alias form carries the host name from the fixture's settings, percent-encoded as in the
    // check-in form.
    EXPECT_EQ(LastBody("/api/v1/hosts/H%201"), "alias=B%C3%BCro%20PC%20%26%20Co");
    EXPECT_EQ(service::RequestAccountCredential(account_, body), 0);
    EXPECT_EQ(body, R"({"id":5,"user_id":7,"code":"x"})");
    EXPECT_EQ(RequestsTo("/api/v1/credential").back().method, "POST");
}

TEST_F(HostApiTest, LogOutOutcomes) {
    struct Case {
        const char* name;
        TestResponse answer;
        int32_t result;
        bool signedOut;
    };
    // A reply with error or message keeps the user signed in. A non-JSON reply, even with status
    // 500, counts as success and signs out.
    const Case cases[] = {
        {"error", {200, R"({"error":"no"})"}, -1, false},
        {"message", {200, R"({"message":"later"})"}, -2, false},
        {"not json", {500, "<html>bad gateway</html>"}, 0, true},
        {"success", {200, R"({"success":true})"}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudAccount account(MakeContext());
        SignIn(account);
        AnswerCheckin(
            R"({"newHost":{"expires_at":1,"access_token":"host&tok","host":{"id":3,"host_id":"H","aes_key":"","gcm_aad":""}}})");
        std::string error;
        ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
        const int stopsBefore = hooks_.relayStops;
        server_.Route("POST", "/api/v1/user/logout", c.answer);
        EXPECT_EQ(service::LogOut(account), c.result);
        // The relay is stopped exactly once in every case, before the outcome is known.
        EXPECT_EQ(hooks_.relayStops, stopsBefore + 1);
        EXPECT_EQ(LastBody("/api/v1/user/logout"), "host_token=host%26tok");
        EXPECT_EQ(account.SignedIn(), !c.signedOut);
        EXPECT_EQ(service::LoadSecretValue(store_, service::kUserTokenValue).has_value(), !c.signedOut);
        // Log-out never touches the host token, in memory or in the store.
        EXPECT_EQ(account.HostToken(), "host&tok");
        EXPECT_TRUE(service::LoadSecretValue(store_, service::kHostTokenValue).has_value());
        if (c.signedOut) {
            EXPECT_EQ(account.Account().id, 0);
        }
    }
}

// A store whose values can no longer be deleted (a trigger in the real store file).
void RefuseValueDeletes(const std::string& storePath) {
    // Opens the store file through SQLite directly. The trigger aborts every delete from
    // reg_values, so any value already stored can no longer be removed.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(
                  db, "CREATE TRIGGER keep_values BEFORE DELETE ON reg_values BEGIN SELECT RAISE(ABORT, 'kept'); END;",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(HostApiTest, LogOutIsNoSuccessWhenTheStoredTokenStays) {
    CloudAccount account(MakeContext());
    SignIn(account);
    ASSERT_TRUE(service::LoadSecretValue(store_, service::kUserTokenValue).has_value());
    RefuseValueDeletes(store_.path());
    server_.Route("POST", "/api/v1/user/logout", TestResponse{200, R"({"success":true})"});
    // The server reports success, but the stored user token cannot be deleted. The account is
    // still signed out in memory, and LogOut returns kLogOutTokenKept.
    EXPECT_EQ(service::LogOut(account), service::kLogOutTokenKept);
    EXPECT_FALSE(account.SignedIn());
    EXPECT_TRUE(service::LoadSecretValue(store_, service::kUserTokenValue).has_value());
}

TEST_F(HostApiTest, RemoveHostReportsEveryOutcome) {
    SignIn(account_);
    struct Case {
        const char* name;
        TestResponse answer;
        int32_t result;
        std::string report;
    };
    // A message becomes "token_expired" with -2, while a 401 gives -2 with "unknown". Success with
    // a missing or non-JSON answer reports success as null. Report members are sorted by key.
    const Case cases[] = {
        {"error", {200, R"({"error":{"why":"owner"}})"}, -1, R"({"error":{"why":"owner"},"hostID":"h&1"})"},
        {"message", {200, R"({"message":"Token gone"})"}, -2, R"({"error":"token_expired","hostID":"h&1"})"},
        {"success", {200, R"({"success":true})"}, 0, R"({"hostID":"h&1","success":true})"},
        {"no success", {200, R"({})"}, 0, R"({"hostID":"h&1","success":null})"},
        {"not json", {200, "ok"}, 0, R"({"hostID":"h&1","success":null})"},
        {"unauthenticated", {401, R"({"message":"Unauthenticated."})"}, -2, R"({"error":"unknown","hostID":"h&1"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hooks_.removeReports.clear();
        server_.Route("GET", "/api/v1/removeHost", c.answer);
        EXPECT_EQ(service::RemoveHost(account_, "h&1"), c.result);
        // The host id travels in the query percent-encoded, with '&' as %26.
        EXPECT_EQ(RequestsTo("/api/v1/removeHost").back().query, "hostId=h%261");
        EXPECT_EQ(hooks_.removeReports, std::vector<std::string>{c.report + "\n"});
    }
    apiBase_ = "https://127.0.0.1:" + std::to_string(ClosedPort());
    hooks_.removeReports.clear();
    // Unreachable server: the helper returns libcurl's code 7, and the report still names the host
    // with an "unknown" error.
    EXPECT_EQ(service::RemoveHost(account_, "h"), 7);
    EXPECT_EQ(hooks_.removeReports, std::vector<std::string>{"{\"error\":\"unknown\",\"hostID\":\"h\"}\n"});
}

TEST_F(HostApiTest, PeerCredentialChecks) {
    SignIn(account_);
    struct Case {
        const char* name;
        std::string answer;
        int32_t result;
    };
    // Only the exact code and user id match. A prefix code, another user or a numeric code gives
    // -4. The key must be spelled "userID": "user_id" or a non-object reply counts as malformed,
    // giving -3.
    const Case cases[] = {
        {"match", R"({"id":12,"userID":7,"code":"abc123"})", 0},
        {"code is a prefix", R"({"id":12,"userID":7,"code":"abc12"})", -4},
        {"other user", R"({"id":12,"userID":8,"code":"abc123"})", -4},
        {"code a number", R"({"id":12,"userID":7,"code":123})", -4},
        {"user_id spelling", R"({"id":12,"user_id":7,"code":"abc123"})", -3},
        {"not an object", R"([1])", -3},
        {"error", R"({"error":"x","id":12})", -1},
        {"message", R"({"message":"x"})", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.Route("GET", "/api/v1/credential/12", TestResponse{200, c.answer});
        EXPECT_EQ(service::CheckPeerCredential(account_, 7, 12, "abc123"), c.result);
    }
}

TEST_F(HostApiTest, GameFileUrlsAndDownloadReports) {
    SignIn(account_);
    // Base64 of these bytes holds '+' and '/'.
    const std::string name = "\xfb\xff\xbf game";
    const std::string encoded = service::Base64Encode(name);
    ASSERT_NE(encoded.find('+'), std::string::npos);
    ASSERT_NE(encoded.find('/'), std::string::npos);
    server_.Route("GET", "/api/v1/game/file", [](const RecordedRequest&) {
        return TestResponse{200, R"({"url":"https://dl/x.7z","id":77})"};
    });
    std::string url;
    uint32_t id = 0;
    EXPECT_EQ(service::RequestGameFileUrl(account_, name, url, id), 0);
    EXPECT_EQ(url, "https://dl/x.7z");
    EXPECT_EQ(id, 77u);
    // FormField decodes the query value. Equality with the Base64 text shows that its '+' and '/'
    // were encoded, because an undecoded '+' would read back differently.
    EXPECT_EQ(FormField(RequestsTo("/api/v1/game/file").back().query, "path"), encoded);

    struct Case {
        const char* name;
        std::string answer;
        int32_t result;
    };
    // Unlike the other helpers, an error member here gives 1 rather than -1. Malformed replies,
    // including a 512-character URL, give 3.
    const Case cases[] = {
        {"error", R"({"error":"x"})", 1},
        {"message", R"({"message":"x"})", -2},
        {"not an object", "7", 3},
        {"no id", R"({"url":"u"})", 3},
        {"url too long", R"({"url":")" + std::string(512, 'u') + R"(","id":1})", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.Route("GET", "/api/v1/game/file", TestResponse{200, c.answer});
        EXPECT_EQ(service::RequestGameFileUrl(account_, name, url, id), c.result);
    }

    server_.Route("POST", "/api/v1/game/file", TestResponse{200, "{}"});
    EXPECT_EQ(service::ReportGameDownload(account_, 77), 0);
    // The download report posts the id returned earlier together with a fixed status.
    EXPECT_EQ(LastBody("/api/v1/game/file"), "id=77&status=downloaded");
}

TEST(UrlEncodingTest, EncodesEverythingButUnreservedCharacters) {
    // Only letters, digits and "-._~" are left as they are. Every other byte, including each UTF-8
    // byte, becomes %XX in upper-case hex.
    EXPECT_EQ(service::PercentEncode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(service::PercentEncode("a b&c=d+e%f/g?h#i"), "a%20b%26c%3Dd%2Be%25f%2Fg%3Fh%23i");
    EXPECT_EQ(service::PercentEncode("\xc3\xbc"), "%C3%BC");
    EXPECT_EQ(service::Base64Encode(""), "");
    // One input byte gives two Base64 characters plus "==", two bytes give three characters plus
    // "=", and six bytes fill two groups of four characters with no padding.
    EXPECT_EQ(service::Base64Encode("f"), "Zg==");
    EXPECT_EQ(service::Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(service::Base64Encode("foobar"), "Zm9vYmFy");
}

}  // namespace
}  // namespace vantric::test
