/*
 * Tests CloudAccount::CheckIn against the in-test server: the exact form body of each sign-in
 * variant, how the reply's members are checked and applied, and what the account tells its hooks.
 * A check-in posts one form. Its scopes depend on what is signed in or given: email and password,
 * a Google token, or a stored user token. A stored host token is added when there is one. The
 * reply's "error" or "message" member ends processing with a small result code. A malformed
 * newUser, newHost, user or host member yields its own code, and the records stay as they were.
 * Valid members fill the account and connection records, store tokens encrypted and start the
 * relay only for verified users.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "service/remote/cloud/secret_values.h"
#include "tests/service/cloud/cloud_fixture.h"

namespace vantric::test {
namespace {

using service::CheckinResult;
using service::CloudAccount;
using service::RecordText;

// The check-in path, used both to read back the last posted body and to compare with what the
// server was told to answer.
constexpr const char* kCheckin = "/api/v1/checkin";
// Host name "Büro PC & Co" and the OS text, form-encoded.
constexpr const char* kTail = "&alias=B%C3%BCro%20PC%20%26%20Co&os=Linux%206%2C%2064-bit";

// A complete host member. aes_key holds 64 hex digits, which give the 32 relay key bytes, and
// gcm_aad holds 12 hex digits, which give the 6 AAD bytes.
const std::string kFullHost =
    R"({"id":31,"host_id":"123456789","user_id":7,"alias":"Desk","description":"Main PC",)"
    R"("email_verified_at":null,"aes_key":"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",)"
    R"("gcm_aad":"a0a1a2a3a4a5"})";
// Wraps the host in a newHost member together with a host access token and its expiry. Both tokens
// and the expiry are later checked after a restart.
const std::string kNewHost =
    R"({"newHost":{"expires_at":1800000000,"access_token":"host-token-1","host":)" + kFullHost + "}}";

class CheckinTest : public CloudTest {};

TEST_F(CheckinTest, EachFormSendsItsExactBodyWithEncodedValues) {
    AnswerCheckin("{}");
    CloudAccount account(MakeContext());
    std::string error;

    // Nobody signed in, no arguments.
    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    // With no credentials, no stored token and nobody signed in, only the versions scope is asked
    // for, and the alias and os fields are left out.
    EXPECT_EQ(LastBody(kCheckin), "scopes=versions");

    // '+', '@', '&', '=' and '%' in the email and password are all percent-encoded. The FormField
    // checks that follow decode them back to the original values.
    ASSERT_EQ(account.CheckIn(std::string("ana+x@example.org"), std::string("p&w=1%"), std::nullopt, error), 0);
    EXPECT_EQ(LastBody(kCheckin), std::string("scopes=newUser|host|servers|versions|iceServers"
                                              "&email=ana%2Bx%40example.org&password=p%26w%3D1%25") +
                                      kTail);
    EXPECT_EQ(FormField(LastBody(kCheckin), "password"), "p&w=1%");
    EXPECT_EQ(FormField(LastBody(kCheckin), "alias"), "Büro PC & Co");

    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::string("g/t+1="), error), 0);
    EXPECT_EQ(LastBody(kCheckin),
              std::string("scopes=newUser|host|servers|versions|iceServers&googleToken=g%2Ft%2B1%3D") + kTail);

    // Register the host, then sign in again: the stored host token goes along.
    AnswerCheckin(kNewHost);
    // This check-in stores the host token from the newHost reply. The next sign-in then appends it
    // as hostToken.
    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    ASSERT_EQ(account.HostToken(), "host-token-1");
    AnswerCheckin("{}");
    ASSERT_EQ(account.CheckIn(std::string("a@b.c"), std::string("pw"), std::nullopt, error), 0);
    EXPECT_EQ(LastBody(kCheckin), std::string("scopes=newUser|host|servers|versions|iceServers"
                                              "&email=a%40b.c&password=pw&hostToken=host-token-1") +
                                      kTail);

    // With a stored user token, a refresh: "signing in" goes to both programs first.
    SignIn(account, "user token/1");
    // The log is cleared after SignIn so that only the states raised by the following refresh are
    // compared.
    hooks_.relayStates.clear();
    AnswerCheckin("{}");
    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    EXPECT_EQ(LastBody(kCheckin), std::string("scopes=oldUser|host|servers|versions|iceServers"
                                              "&userToken=user%20token%2F1&hostToken=host-token-1") +
                                      kTail);
    EXPECT_EQ(hooks_.relayStates, std::vector<uint8_t>{service::kRelayStateSigningIn});
}

// A stored user token without any stored host token gives the oldUser form with no hostToken
// field.
TEST_F(CheckinTest, TheOldUserFormWithoutAHostToken) {
    CloudAccount account(MakeContext());
    SignIn(account, "u1");
    AnswerCheckin("{}");
    std::string error;
    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    EXPECT_EQ(LastBody(kCheckin), std::string("scopes=oldUser|host|servers|versions|iceServers&userToken=u1") + kTail);
}

TEST_F(CheckinTest, ErrorAndMessageBecomeSmallNegativeResultsAndStopTheRest) {
    struct Case {
        std::string body;
        int32_t result;
        std::string text;
    };
    // Every case that carries a newUser also has an error or message. The asserts show that the
    // newUser is then ignored: the account is not signed in, no user token is stored and no
    // AccountChanged event is raised.
    const std::string newUser =
        R"("newUser":{"expires_at":1,"access_token":"t","user":{"id":1,"name":"n","email":"e","email_verified_at":null}})";
    // "error" wins over "message", and its text is reported. An error that is not a string is
    // reported as compact JSON. A body that is not JSON, or that is not an object, counts as Ok
    // with empty text.
    const Case cases[] = {
        {R"({"message":"Wrong password",)" + newUser + "}", CheckinResult::ServerMessage, "Wrong password"},
        {R"({"error":"blocked","message":"ignored",)" + newUser + "}", CheckinResult::ServerError, "blocked"},
        {R"({"error":{"code":5}})", CheckinResult::ServerError, R"({"code":5})"},
        {"not json at all", CheckinResult::Ok, ""},
        {"[1,2]", CheckinResult::Ok, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        CloudAccount account(MakeContext());
        AnswerCheckin(c.body);
        std::string error;
        EXPECT_EQ(account.CheckIn(std::string("e"), std::string("p"), std::nullopt, error), c.result);
        EXPECT_EQ(error, c.text);
        EXPECT_FALSE(account.SignedIn());
        EXPECT_FALSE(service::LoadSecretValue(store_, service::kUserTokenValue));
    }
    EXPECT_TRUE(hooks_.accounts.empty());
}

TEST_F(CheckinTest, IncompleteOrMistypedMembersGiveTheirCodeAndChangeNothing) {
    struct Case {
        const char* name;
        std::string body;
        int32_t result;
    };
    const std::string user = R"({"id":1,"name":"n","email":"e","email_verified_at":null})";
    // Each case breaks one required member or type. The last case makes both user and host
    // invalid, and the result is BadHost, the code of the member checked later.
    const Case cases[] = {
        {"newUser without token", R"({"newUser":{"expires_at":1,"user":)" + user + "}}", CheckinResult::BadNewUser},
        {"newUser negative expiry", R"({"newUser":{"expires_at":-1,"access_token":"t","user":)" + user + "}}",
         CheckinResult::BadNewUser},
        {"newUser name a number",
         R"({"newUser":{"expires_at":1,"access_token":"t","user":{"id":1,"name":5,"email":"e","email_verified_at":null}}})",
         CheckinResult::BadNewUser},
        {"newHost aes_key null",
         R"({"newHost":{"expires_at":1,"access_token":"t","host":{"id":1,"host_id":"h","aes_key":null,"gcm_aad":"00"}}})",
         CheckinResult::BadNewHost},
        {"newHost not an object", R"({"newHost":"yes"})", CheckinResult::BadNewHost},
        {"user without email_verified_at", R"({"user":{"id":1,"name":"n","email":"e"}})", CheckinResult::BadUser},
        {"user is an array", R"({"user":[1]})", CheckinResult::BadUser},
        {"host without host_id",
         R"({"host":{"id":31,"user_id":7,"alias":"a","description":"d","email_verified_at":null,"aes_key":"","gcm_aad":""}})",
         CheckinResult::BadHost},
        {"last failure decides", R"({"user":{},"host":{}})", CheckinResult::BadHost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudAccount account(MakeContext());
        AnswerCheckin(c.body);
        std::string error;
        EXPECT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), c.result);
        // Whatever the code, the account and connection records keep their zero ids and empty
        // names.
        const service::AccountRecord a = account.Account();
        const service::ConnectionRecord h = account.Connection();
        EXPECT_EQ(a.id, 0);
        EXPECT_EQ(RecordText(a.name), "");
        EXPECT_EQ(h.id, 0);
        EXPECT_EQ(RecordText(h.hostId), "");
    }
}

TEST_F(CheckinTest, AHostAnswerRefreshesTheRecordAndThePassword) {
    CloudAccount account(MakeContext());
    AnswerCheckin(kNewHost);
    std::string error;
    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    // The relay key and AAD are decoded from hex byte by byte. For example, "0f" at position 30 to
    // 31 of the key string becomes relayKey[15] = 0x0f, and the last AAD pair "a5" becomes
    // relayAad[5].
    service::ConnectionRecord first = account.Connection();
    EXPECT_EQ(first.id, 31);
    EXPECT_EQ(RecordText(first.hostId), "123456789");
    EXPECT_EQ(first.relayKey[0], 0x00);
    EXPECT_EQ(first.relayKey[31], 0x1f);
    EXPECT_EQ(first.relayAad[5], 0xa5);
    ASSERT_EQ(hooks_.connections.size(), 1u);

    // A complete "host" whose key is too short or not hexadecimal keeps the old key material.
    std::set<std::string> passwords{std::string(first.connectionPassword, 6)};
    // The first key is only 10 hex digits, which is 5 bytes. The second has the right length but
    // starts with non-hex characters.
    for (const char* badKey : {"0a0b0c0d0e", "zz0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"}) {
        SCOPED_TRACE(badKey);
        AnswerCheckin(R"({"host":{"id":32,"host_id":"987","user_id":8,"alias":"Couch","description":"",)"
                      R"("email_verified_at":"2024","aes_key":")" +
                      std::string(badKey) + R"(","gcm_aad":"b0b1b2b3b4b5"}})");
        ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
        const service::ConnectionRecord next = account.Connection();
        EXPECT_EQ(next.id, 32);
        EXPECT_EQ(next.userId, 8);
        // A non-null email_verified_at becomes 1.
        EXPECT_EQ(next.emailVerified, 1u);
        EXPECT_EQ(RecordText(next.hostId), "987");
        EXPECT_EQ(RecordText(next.alias), "Couch");
        EXPECT_EQ(std::memcmp(next.relayKey, first.relayKey, 32), 0);
        EXPECT_EQ(std::memcmp(next.relayAad, first.relayAad, 6), 0);
        // A plain host member carries no access token, so the token stored by the earlier newHost
        // stays.
        EXPECT_EQ(RecordText(next.hostToken), "host-token-1");
        passwords.insert(std::string(next.connectionPassword, 6));
    }
    // The first password plus one from each of the two host answers gives three distinct values.
    // This shows that every host answer draws a new password.
    EXPECT_EQ(passwords.size(), 3u);
    for (const std::string& password : passwords) {
        EXPECT_EQ(password.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    }
}

TEST_F(CheckinTest, ConnectionPasswordsDifferWithinASecondAndDrawEveryCharacterEqually) {
    constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr int kPasswords = 2000;
    CloudAccount account(MakeContext());
    std::set<std::string> seen;
    std::map<char, int> counts;
    // Each call redraws the connection's six-character password, so 2000 calls give 12000
    // characters to count.
    for (int i = 0; i < kPasswords; ++i) {
        ASSERT_TRUE(account.GenerateConnectionPassword());
        const std::string password(account.Connection().connectionPassword, 6);
        seen.insert(password);
        for (char c : password) ++counts[c];
    }
    // Drawn within a second or two, they still differ: the draw is not seeded by the clock.
    EXPECT_GE(seen.size(), static_cast<size_t>(kPasswords - 2));
    // Chi-square over the 36 characters (35 degrees of freedom, mean 35): a uniform draw
    // stays far below 100; digits weighted five to one give thousands.
    const double expected = kPasswords * 6.0 / kAlphabet.size();
    double chiSquare = 0;
    for (char c : kAlphabet) chiSquare += (counts[c] - expected) * (counts[c] - expected) / expected;
    EXPECT_LT(chiSquare, 100.0);
    // The chi-square loop above inserts all 36 alphabet keys into counts. A size of exactly 36
    // therefore also shows that no character outside the alphabet was drawn.
    EXPECT_EQ(counts.size(), kAlphabet.size());
}

TEST_F(CheckinTest, TokensSurviveARestartEncrypted) {
    {
        CloudAccount account(MakeContext());
        SignIn(account, "user-secret-token");
        AnswerCheckin(kNewHost);
        std::string error;
        ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
        ASSERT_EQ(hooks_.accounts.size(), 1u);
        EXPECT_EQ(hooks_.accounts[0].id, 7);
        EXPECT_EQ(RecordText(hooks_.accounts[0].userToken), "user-secret-token");
    }
    // Both the store file and its write-ahead log are scanned for the plain token text.
    for (const std::string& file : {store_.path(), store_.path() + "-wal"}) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes.find("user-secret-token"), std::string::npos);
        EXPECT_EQ(bytes.find("host-token-1"), std::string::npos);
    }
    CloudAccount restarted(MakeContext());
    // Only the tokens and their expiries come back from the store. The expiries are 1900000000
    // from SignIn's newUser and 1800000000 from kNewHost.
    restarted.LoadAtStartup();
    const service::AccountRecord a = restarted.Account();
    EXPECT_EQ(RecordText(a.userToken), "user-secret-token");
    EXPECT_EQ(a.tokenExpiry, 1900000000);
    EXPECT_EQ(a.id, 0);  // the rest waits for the next check-in
    const service::ConnectionRecord h = restarted.Connection();
    EXPECT_EQ(RecordText(h.hostToken), "host-token-1");
    EXPECT_EQ(h.tokenExpiry, 1800000000);
}

TEST_F(CheckinTest, ATransportFailureKeepsLibcurlsCodeAndTheRecords) {
    CloudAccount account(MakeContext());
    SignIn(account);
    const service::AccountRecord before = account.Account();
    // Nothing listens on the closed port, so the connection is refused and CheckIn returns
    // libcurl's couldn't-connect code, 7.
    apiBase_ = "https://127.0.0.1:" + std::to_string(ClosedPort());
    std::string error;
    EXPECT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 7);
    apiBase_ = "https://api.vantric.invalid";
    // The .invalid top-level domain never resolves, which gives libcurl's couldn't-resolve-host
    // code, 6.
    EXPECT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 6);
    const service::AccountRecord after = account.Account();
    // The account record is compared byte for byte: a transport failure changes nothing in it.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(CheckinTest, VersionsGetTheLocalMember) {
    CloudAccount account(MakeContext());
    std::string error;
    AnswerCheckin(R"({"versions":{"android":{"v":"1"}}})");
    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    // A "local" member holding this build's version is merged in, and the members come out sorted
    // by key, followed by a newline.
    EXPECT_EQ(account.VersionsText(),
              "{\"android\":{\"v\":\"1\"},\"local\":{\"version\":\"7.8.1\",\"versionCode\":40}}\n");
    // The first versions answer raises no VersionsChanged event. The second, with different text,
    // raises one.
    EXPECT_TRUE(hooks_.versions.empty());
    AnswerCheckin(R"({"versions":{"windows":{"v":"2"}}})");
    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    ASSERT_EQ(hooks_.versions.size(), 1u);
    EXPECT_EQ(hooks_.versions[0], "{\"local\":{\"version\":\"7.8.1\",\"versionCode\":40},\"windows\":{\"v\":\"2\"}}\n");
}

TEST_F(CheckinTest, OnlySyncServersAreResolvedAndStartTheRelayWhenAllowed) {
    // Only the first and the fifth entry qualify. The others have the type in another case, the
    // type with a trailing space, no port, or a numeric address. localhost is resolved to an
    // address with port 9000.
    const std::string servers =
        R"({"servers":[{"address":"127.0.0.1:27679","type":"sync"},{"address":"127.0.0.2:1","type":"Sync"},)"
        R"({"address":"127.0.0.3:1","type":"sync "},{"address":"127.0.0.4","type":"sync"},)"
        R"({"address":"localhost:9000","type":"sync"},{"address":5,"type":"sync"}]})";
    CloudAccount account(MakeContext());
    std::string error;

    // Not verified: the list is kept, the relay reported off.
    AnswerCheckin(servers);
    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    const std::vector<sockaddr_in> list = account.SyncServers();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].sin_family, AF_INET);
    EXPECT_EQ(ntohs(list[0].sin_port), 27679);
    EXPECT_EQ(ntohl(list[0].sin_addr.s_addr), 0x7F000001u);
    EXPECT_EQ(ntohs(list[1].sin_port), 9000);
    // No verified user is signed in, so the relay is not started and its state is reported off.
    EXPECT_TRUE(hooks_.relayStarts.empty());
    EXPECT_EQ(hooks_.relayStates, std::vector<uint8_t>{service::kRelayStateOff});

    // Verified user and remote connections allowed: the relay starts with the list.
    SignIn(account);
    AnswerCheckin(servers);
    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    ASSERT_EQ(hooks_.relayStarts.size(), 1u);
    EXPECT_EQ(hooks_.relayStarts[0].size(), 2u);

    // An empty list reports the relay off (after "signing in" of the refresh) and leaves it running.
    hooks_.relayStates.clear();
    // A "relay" entry is not a sync server, so the list becomes empty.
    AnswerCheckin(R"({"servers":[{"address":"x:1","type":"relay"}]})");
    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    EXPECT_TRUE(account.SyncServers().empty());
    EXPECT_EQ(hooks_.relayStates, (std::vector<uint8_t>{service::kRelayStateSigningIn, service::kRelayStateOff}));
    EXPECT_EQ(hooks_.relayStops, 0);

    // With remote connections turned off, the same server list starts the relay no more times.
    settings_.core.bAllowRemoteConnection = 0;
    AnswerCheckin(servers);
    ASSERT_EQ(account.CheckIn(std::nullopt, std::nullopt, std::nullopt, error), 0);
    EXPECT_EQ(hooks_.relayStarts.size(), 1u);
}

}  // namespace
}  // namespace vantric::test
