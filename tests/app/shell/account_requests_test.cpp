// The login page's e-mail check, the login payload and the service's answers, and signing
// out, against a fake service on the real pipe module.
#include "app/shell/account_requests.h"

#include <gtest/gtest.h>

#include <string>

#include "app/shell/service_link.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "tests/support/pipe/fake_programs.h"

namespace vantric::test {
namespace {

using Bytes = std::vector<uint8_t>;
using app::EmailCheck;

// The rejected rows each break one rule: a domain with no dot, an empty label between dots, a
// space, an empty local part, or a label that starts with a hyphen.
TEST(AccountRequests, EmailCheck) {
    const struct {
        const char* email;
        EmailCheck expected;
    } cases[] = {
        {"", EmailCheck::Empty},
        {"a@b.c", EmailCheck::Ok},
        {"A@B.C", EmailCheck::Ok},
        {"First.Last@Example.ORG", EmailCheck::Ok},
        {"x+tag@mail.example.co.uk", EmailCheck::Ok},
        {"a@bxc", EmailCheck::NotAnAddress},
        {"axb@c", EmailCheck::NotAnAddress},
        {"a@b", EmailCheck::NotAnAddress},
        {"a@b..c", EmailCheck::NotAnAddress},
        {"a b@c.d", EmailCheck::NotAnAddress},
        {"@b.c", EmailCheck::NotAnAddress},
        {"a@-b.c", EmailCheck::NotAnAddress},
    };
    // Streaming the address into the expectation names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(app::CheckEmail(c.email), c.expected) << c.email;
}

TEST(AccountRequests, LoginPayloadAndAnswers) {
    // The address is 250 + 5 = 255 bytes and the password is also 255, one byte under the 256 that
    // TooLongTextIsNotSent shows is refused.
    const std::string longMail = std::string(250, 'm') + "@a.bc";  // 255 bytes
    const std::string longPassword(255, 'p');
    const struct {
        const char* name;
        std::optional<Bytes> reply;  // nullopt: empty reply
        bool signedIn;
        std::string error;
    } cases[] = {
        {"signed in", Bytes{1}, true, ""},
        {"known failure",
         [] {
             // The known failure reply is a 0 status byte followed by the NUL-terminated error
             // text, which SignIn hands back as result.error.
             Bytes b{0};
             for (char c : std::string("invalid_user_credential")) b.push_back(c);
             b.push_back(0);
             return b;
         }(),
         false, "invalid_user_credential"},
        {"other text", Bytes{0, 'n', 'o', 0, 'x'}, false, "no"},
        {"failure without text", Bytes{0}, false, ""},
        {"empty reply", std::nullopt, false, ""},
    };
    // Each case gets a fresh FakeService, so Requests() holds only that case's single login.
    for (const auto& c : cases) {
        FakeService fake;
        if (c.reply) fake.Answer(ServiceOp::Login, *c.reply);
        PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
        app::ServiceLink link(pipe);
        const app::SignInResult result = app::SignIn(link, longMail, longPassword);
        EXPECT_EQ(result.signedIn, c.signedIn) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        const std::vector<RecordedRequest> requests = fake.Requests();
        // Exactly one login request goes out, whatever the reply turns out to be.
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].type, static_cast<uint16_t>(ServiceOp::Login));
        // The expected payload is the e-mail bytes, one NUL and the password bytes (255 + 1 + 255
        // = 511), then zeros up to kLoginPayloadSize.
        Bytes expected(longMail.begin(), longMail.end());
        expected.push_back(0);
        expected.insert(expected.end(), longPassword.begin(), longPassword.end());
        expected.resize(app::kLoginPayloadSize, 0);
        EXPECT_EQ(requests[0].payload, expected) << c.name;
    }
}

TEST(AccountRequests, PasswordTravelsAsUtf8) {
    FakeService fake;
    fake.Answer(ServiceOp::Login, {1});
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);
    // In UTF-8, "pässwörd" is 10 bytes, because ä and ö take two bytes each.
    EXPECT_TRUE(app::SignIn(link, "a@b.c", "pässwörd").signedIn);
    const Bytes payload = fake.Requests().at(0).payload;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data()) + 6), "pässwörd");
}

TEST(AccountRequests, TooLongTextIsNotSent) {
    FakeService fake;
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);
    // No Answer is set because the 256-byte password is refused before any request reaches the
    // fake.
    EXPECT_FALSE(app::SignIn(link, "a@b.c", std::string(256, 'p')).signedIn);
    EXPECT_TRUE(fake.Requests().empty());
}

TEST(AccountRequests, ServiceDown) {
    // No FakeService is created, so nothing answers the pipe. Both calls fail, and SignIn leaves
    // the error text empty.
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);
    const app::SignInResult result = app::SignIn(link, "a@b.c", "secret");
    EXPECT_FALSE(result.signedIn);
    EXPECT_EQ(result.error, "");
    EXPECT_FALSE(app::SignOut(link));
}

TEST(AccountRequests, SignOutIsSent) {
    FakeService fake;
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);
    EXPECT_TRUE(app::SignOut(link));
    // SignOut returns true, and the fake then shows one Logout request. WaitForTypes waits for one
    // request type with a bound of 20000.
    EXPECT_EQ(fake.WaitForTypes(1, 20000), std::vector<uint16_t>{static_cast<uint16_t>(ServiceOp::Logout)});
    EXPECT_TRUE(fake.Requests()[0].payload.empty());
}

}  // namespace
}  // namespace vantric::test
