// An HTTPS server inside the test process on 127.0.0.1: a certificate made at run time by a
// throwaway CA, fixed JSON answers per method and path, and a record of every request.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantric::test {

// A CA made at run time: its certificate goes into a PEM file the client trusts.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // Writes the CA certificate as PEM and returns the path.
    std::string WriteCaFile(const std::string& path) const;
    // A server certificate for 127.0.0.1 and localhost signed by this CA, with its key.
    void IssueServerCertificate(X509*& certificate, EVP_PKEY*& key) const;

private:
    EVP_PKEY* key_ = nullptr;
    X509* certificate_ = nullptr;
};

struct RecordedRequest {
    std::string method;
    std::string path;                                          // without the query
    std::string query;                                         // after '?', empty when none
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;

    // The first header of that name (letter case ignored), empty when none.
    std::string Header(const std::string& name) const;
};

struct TestResponse {
    int status = 200;
    std::string body;
    bool gzip = false;                                           // sent with Content-Encoding: gzip
    std::chrono::milliseconds delay{0};                          // wait before answering
    std::vector<std::pair<std::string, std::string>> headers{};  // further header lines
    // The Content-Length announced instead of the body's own; empty: none, the body ends with
    // the connection.
    std::optional<std::string> contentLength{};
};

class HttpsTestServer {
public:
    using Handler = std::function<TestResponse(const RecordedRequest&)>;

    explicit HttpsTestServer(const TestCertificateAuthority& ca);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    uint16_t port() const { return port_; }
    // "https://127.0.0.1:<port>"
    std::string BaseUrl() const;

    // The answer to method + path; requests without a route get 404 {"message":"not found"}.
    void Route(const std::string& method, const std::string& path, TestResponse response);
    void Route(const std::string& method, const std::string& path, Handler handler);

    std::vector<RecordedRequest> Requests() const;
    // Waits until at least `count` requests were recorded; false on time-out.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

private:
    void AcceptLoop();
    void Serve(int fd);
    TestResponse Answer(const RecordedRequest& request);

    SSL_CTX* context_ = nullptr;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::thread> connections_;
    std::vector<int> openFds_;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::vector<RecordedRequest> requests_;
};

// The fields of an application/x-www-form-urlencoded text, decoded, in order.
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& text);
// The decoded value of the first field of that name; empty when none.
std::string FormField(const std::string& text, const std::string& name);

}  // namespace vantric::test
