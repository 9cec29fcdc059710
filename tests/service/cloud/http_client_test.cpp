/*
 * Drives HttpGet and HttpRequest against the fixture's local TLS server. Each test sets routes
 * with server_.Route and reads what arrived from server_.Requests(). The tests check that a body
 * arrives whole whatever the status, the fixed headers and their order, libcurl's code and error
 * text on transport failures, CA checking through the options, time-outs, the size cap and the
 * abort flag. A result of 0 means the transfer finished, even for a 401 or 500 answer.
 */
#include "service/remote/cloud/http_client.h"

#include <gtest/gtest.h>

#include "tests/service/cloud/cloud_fixture.h"

namespace vantric::test {
namespace {

using service::HttpGet;
using service::HttpOptions;
using service::HttpRequest;

class HttpClientTest : public CloudTest {
protected:
    // Every call gets the fixture's CA file so the test server's certificate verifies; tests that
    // need other limits start from this and change single fields.
    HttpOptions Options() const {
        HttpOptions options;
        options.caFile = caFile_;
        return options;
    }
};

TEST_F(HttpClientTest, AnswersArriveWholeWhateverTheirStatus) {
    struct Case {
        const char* name;
        TestResponse response;
        std::string expected;
    };
    const Case cases[] = {
        {"empty", {200, ""}, ""},
        {"unauthenticated", {401, R"({"message":"Unauthenticated."})"}, R"({"message":"Unauthenticated."})"},
        {"server error", {500, "<html>oops</html>"}, "<html>oops</html>"},
        {"gzip", {200, std::string(5000, 'x') + "{\"ok\":1}", true}, std::string(5000, 'x') + "{\"ok\":1}"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate path per case keeps one case's route from answering another.
        const std::string path = "/case/" + std::to_string(index++);
        server_.Route("GET", path, c.response);
        // Prefilled, so the check proves the answer replaces the string rather than being appended
        // to it.
        std::string body = "stale";
        // 401 and 500 still give 0, since only transport failures are nonzero, and the gzip case
        // must come back decoded.
        EXPECT_EQ(HttpGet(server_.BaseUrl() + path, std::nullopt, body, Options()), 0);
        EXPECT_EQ(body, c.expected);
    }
}

TEST_F(HttpClientTest, SendsTheFixedHeadersInOrderWithTheExtraLineLast) {
    server_.Route("POST", "/post", TestResponse{200, "{}"});
    server_.Route("GET", "/get", TestResponse{200, "{}"});
    std::string body;
    // JSON mode with an Authorization line, which the header check below expects after the fixed
    // headers.
    ASSERT_EQ(HttpRequest(server_.BaseUrl() + "/post", std::string("Authorization: Basic abc"), std::string("[1]"),
                          body, true, Options()),
              0);
    ASSERT_EQ(HttpRequest(server_.BaseUrl() + "/post", std::nullopt, std::string("a=1&b=2"), body, false, Options()),
              0);
    ASSERT_EQ(HttpGet(server_.BaseUrl() + "/get", std::string("X-Extra: 1"), body, Options()), 0);

    // One recorded request per call in call order, so indexes 0 to 2 match the three calls above.
    const std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Keeps only the headers under test in the order received, so other headers added on the way
    // do not disturb the order check.
    auto names = [](const RecordedRequest& r) {
        std::vector<std::string> out;
        for (const auto& [name, value] : r.headers) {
            if (name == "Accept" || name == "Content-Type" || name == "charsets" || name == "Authorization" ||
                name == "X-Extra") {
                out.push_back(name + ": " + value);
            }
        }
        return out;
    };
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "[1]");
    EXPECT_EQ(names(requests[0]),
              (std::vector<std::string>{"Accept: application/json", "Content-Type: application/json", "charsets: utf-8",
                                        "Authorization: Basic abc"}));
    EXPECT_EQ(requests[0].Header("User-Agent"), "libcurl-agent/1.0");
    EXPECT_EQ(requests[1].body, "a=1&b=2");
    // Passing false for the JSON switch sends the body as a form.
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].body, "");
    // A GET carries no Content-Type, and the extra line still comes last.
    EXPECT_EQ(names(requests[2]),
              (std::vector<std::string>{"Accept: application/json", "charsets: utf-8", "X-Extra: 1"}));
}

TEST_F(HttpClientTest, TransportFailuresKeepLibcurlsCodeAndText) {
    struct Case {
        const char* name;
        std::string url;
        int32_t code;
    };
    // Each URL fails before any request reaches the server: 6 where the name cannot be resolved, 7
    // where nothing listens, 1 for the cleartext scheme even toward the live server's port, and 3
    // for a URL that is only a path.
    const Case cases[] = {
        {"unresolvable host", "https://api.vantric.invalid/api/v1/checkin", 6},
        {"reserved name in capitals, fully qualified", "https://Api.Example.INVALID./x", 6},
        {"the reserved name itself", "https://invalid:8443/x", 6},
        {"refused connection", "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", 7},
        {"cleartext scheme", "http://127.0.0.1:" + std::to_string(server_.port()) + "/x", 1},
        {"empty base URL", "/api/v1/checkin", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body;
        EXPECT_EQ(HttpRequest(c.url, std::nullopt, std::string("a=1"), body, false, Options()), c.code);
        // The body carries libcurl's error text instead of an answer; it must be nonempty and free
        // of NUL bytes.
        EXPECT_FALSE(body.empty());
        EXPECT_EQ(body.find('\0'), std::string::npos);
    }
    // None of the failures, the cleartext one included, reached the server.
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpClientTest, RefusesACertificateNotSignedByTheConfiguredCa) {
    TestCertificateAuthority otherCa;
    const std::string otherCaFile = otherCa.WriteCaFile(dir_.path() + "/other-ca.pem");
    server_.Route("GET", "/x", TestResponse{200, "{}"});
    HttpOptions options = Options();
    options.caFile = otherCaFile;
    std::string body;
    EXPECT_EQ(HttpGet(server_.BaseUrl() + "/x", std::nullopt, body, options), 60);  // peer verification failed
    // Verification fails during the handshake, so the server records nothing.
    EXPECT_TRUE(server_.Requests().empty());
    // The failure leaves nothing behind: the same URL with the configured CA succeeds.
    EXPECT_EQ(HttpGet(server_.BaseUrl() + "/x", std::nullopt, body, Options()), 0);
}

TEST_F(HttpClientTest, EveryTransferIsBoundedByItsTimeOut) {
    // Both routes answer after 3000 ms, ten times the 300 ms limits below, so each call must end
    // by its time-out with libcurl's code 28.
    server_.Route("GET", "/slow", TestResponse{200, "{}", false, std::chrono::milliseconds(3000)});
    server_.Route("POST", "/slow", TestResponse{200, "{}", false, std::chrono::milliseconds(3000)});
    HttpOptions options = Options();
    options.requestTimeout = std::chrono::milliseconds(300);
    options.getTimeout = std::chrono::milliseconds(300);
    std::string body;
    EXPECT_EQ(HttpGet(server_.BaseUrl() + "/slow", std::nullopt, body, options), 28);
    EXPECT_EQ(HttpRequest(server_.BaseUrl() + "/slow", std::nullopt, std::string(), body, false, options), 28);
}

TEST_F(HttpClientTest, AnOversizedAnswerFailsInsteadOfFillingMemory) {
    // 8u << 20 is 8,388,608 bytes: one byte over fails, exactly that size succeeds.
    server_.Route("GET", "/huge", TestResponse{200, std::string((8u << 20) + 1, 'x')});
    server_.Route("GET", "/limit", TestResponse{200, std::string(8u << 20, 'y')});
    std::string body;
    EXPECT_EQ(HttpGet(server_.BaseUrl() + "/huge", std::nullopt, body, Options()), 23);  // write error
    // The body stays under 1000 bytes, so the partial answer was not kept.
    EXPECT_LT(body.size(), 1000u);
    EXPECT_EQ(HttpGet(server_.BaseUrl() + "/limit", std::nullopt, body, Options()), 0);
    EXPECT_EQ(body.size(), 8u << 20);
}

TEST_F(HttpClientTest, TheAbortFlagEndsTransfers) {
    server_.Route("GET", "/x", TestResponse{200, "{}"});
    std::string body;
    // HttpAbortFlag is shared by every transfer; it is cleared straight after the call, before any
    // check, so it cannot leak into later calls.
    service::HttpAbortFlag = 1;
    const int32_t aborted = HttpGet(server_.BaseUrl() + "/x", std::nullopt, body, Options());
    service::HttpAbortFlag = 0;
    EXPECT_EQ(aborted, 42);  // aborted by the progress callback
    // With the flag cleared, the same route answers normally.
    EXPECT_EQ(HttpGet(server_.BaseUrl() + "/x", std::nullopt, body, Options()), 0);
}

}  // namespace
}  // namespace vantric::test
