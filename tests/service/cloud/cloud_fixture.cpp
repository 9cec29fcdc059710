/*
 * Provides the shared pieces of the cloud tests: a port known to refuse connections, and the
 * CloudTest fixture. The fixture builds a CloudContext wired to the in-test HTTPS server, a store
 * in a temporary directory and recording hooks. The context reads the settings through a lambda
 * each time, so a test can change settings_ or apiBase_ after creating an account and the next
 * request picks the change up. Helpers set the check-in answer, filter the server's request log by
 * path and sign an account in through a real check-in.
 */
#include "tests/service/cloud/cloud_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantric::test {

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. The
// socket is closed without ever listening, so connections to that port are refused.
uint16_t ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);  // nothing listens there afterwards
    return ntohs(address.sin_port);
}

// The API base starts at the test server's URL. Tests replace it to reach a closed port or a host
// name that cannot be resolved.
CloudTest::CloudTest() {
    caFile_ = ca_.WriteCaFile(dir_.path() + "/ca.pem");
    EXPECT_EQ(platform::Store::Open(dir_.path() + "/registry.db", store_), platform::ERROR_SUCCESS);
    InitSettingsRecord(settings_);
    CopyToField(settings_.core.szHostName, std::u16string_view(u"Büro PC & Co"));
    settings_.core.bAllowRemoteConnection = 1;
    apiBase_ = server_.BaseUrl();
}

service::CloudContext CloudTest::MakeContext() {
    service::CloudContext context;
    context.store = store_;
    // The lambda copies the settings and writes apiBase_ into the copy on every call, which leaves
    // settings_ itself unchanged.
    context.readSettings = [this] {
        SettingsRecord copy = settings_;
        CopyToField(copy.szApiBaseUrl, std::string_view(apiBase_));
        return copy;
    };
    context.osText = "Linux 6, 64-bit";
    context.http.caFile = caFile_;
    context.defaultIceServers = defaultIce_;
    context.events = &events_;
    context.relay = &relay_;
    return context;
}

void CloudTest::AnswerCheckin(const std::string& body) {
    server_.Route("POST", "/api/v1/checkin", TestResponse{200, body});
}

std::vector<RecordedRequest> CloudTest::RequestsTo(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    // The loop moves each matching request out of the log's range and keeps the order in which the
    // requests were recorded.
    for (RecordedRequest& request : server_.Requests()) {
        if (request.path == path) matching.push_back(std::move(request));
    }
    return matching;
}

std::string CloudTest::LastBody(const std::string& path) const {
    std::vector<RecordedRequest> matching = RequestsTo(path);
    // An empty string is returned when no request went to that path.
    return matching.empty() ? std::string() : matching.back().body;
}

// Answers the check-in with a newUser whose email is verified, with id 7 and expiry 1900000000.
// This is why later tests see a verified, signed-in account with those values.
void CloudTest::SignIn(service::CloudAccount& account, const std::string& token) {
    AnswerCheckin(R"({"newUser":{"expires_at":1900000000,"access_token":")" + token +
                  R"(","user":{"id":7,"name":"Ana","email":"ana@example.org","email_verified_at":"2024-01-01"}}})");
    std::string error;
    ASSERT_EQ(account.CheckIn(std::string("ana@example.org"), std::string("pw"), std::nullopt, error), 0);
    ASSERT_TRUE(account.SignedIn());
}

}  // namespace vantric::test
