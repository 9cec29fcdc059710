#include "tests/support/https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace vantric::test {
namespace {

EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("EC key generation failed");
    return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, certificate, nullptr, nullptr, 0);
    // The context carries the issuer so values such as "hash" and "keyid:always" can be computed
    // from the right certificates.
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension) throw std::runtime_error("certificate extension failed");
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is freed here.
    X509_EXTENSION_free(extension);
}

X509* NewCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    X509* certificate = X509_new();
    // Version value 2 means an X.509 v3 certificate, which the extensions need.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Valid from an hour ago to a day ahead, so small clock differences do not reject it. The
    // caller sets the issuer and signs.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return certificate;
}

std::string Gzip(const std::string& data) {
    z_stream stream{};
    // windowBits 31 (15 plus 16) makes deflate write a gzip wrapper instead of a zlib one.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // Sized to deflateBound plus room for the gzip header and trailer, so the single Z_FINISH call
    // completes.
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) << 4 | HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

const char* StatusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        // Any other code gets a generic reason phrase.
        default: return "Status";
    }
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority() {
    key_ = NewKey();
    certificate_ = NewCertificate(key_, "Vantric Test CA", 1);
    X509_set_issuer_name(certificate_, X509_get_subject_name(certificate_));
    AddExtension(certificate_, certificate_, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate_, certificate_, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(certificate_, certificate_, NID_subject_key_identifier, "hash");
    if (X509_sign(certificate_, key_, EVP_sha256()) == 0) throw std::runtime_error("CA signing failed");
}

TestCertificateAuthority::~TestCertificateAuthority() {
    X509_free(certificate_);
    EVP_PKEY_free(key_);
}

std::string TestCertificateAuthority::WriteCaFile(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + path);
    PEM_write_X509(file, certificate_);
    std::fclose(file);
    return path;
}

void TestCertificateAuthority::IssueServerCertificate(X509*& certificate, EVP_PKEY*& key) const {
    // Shared by every call, so each issued certificate gets its own serial, starting at 101.
    static long serial = 100;
    key = NewKey();
    certificate = NewCertificate(key, "127.0.0.1", ++serial);
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate_));
    AddExtension(certificate, certificate_, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExtension(certificate, certificate_, NID_ext_key_usage, "serverAuth");
    AddExtension(certificate, certificate_, NID_authority_key_identifier, "keyid:always");
    // Signed with the CA's key, which makes the CA the issuer. The caller owns the returned
    // certificate and key.
    if (X509_sign(certificate, key_, EVP_sha256()) == 0) throw std::runtime_error("server signing failed");
}

std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // Case-insensitive and first match wins. An absent header and an empty value both give an
        // empty string.
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return {};
}

HttpsTestServer::HttpsTestServer(const TestCertificateAuthority& ca) {
    // A client that gave up must not end the test binary when the server answers it.
    signal(SIGPIPE, SIG_IGN);
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    ca.IssueServerCertificate(certificate, key);
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, certificate);
    SSL_CTX_use_PrivateKey(context_, key);
    X509_free(certificate);
    // The context took its own references, so the local ones are released.
    EVP_PKEY_free(key);

    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets the kernel pick a free port, read back by getsockname.
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 64) != 0) {
        throw std::runtime_error("test server cannot listen");
    }
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread(&HttpsTestServer::AcceptLoop, this);
}

HttpsTestServer::~HttpsTestServer() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        // Shutting down the open connections makes any blocked SSL_read return, so their threads
        // can finish.
        for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
    }
    // Wakes replies waiting out a delay so they stop early.
    changed_.notify_all();
    // Unblocks accept4 so AcceptLoop sees the failure and returns.
    shutdown(listenFd_, SHUT_RDWR);
    // Joined before the connection threads because AcceptLoop is what appends to connections_.
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    close(listenFd_);
    SSL_CTX_free(context_);
}

std::string HttpsTestServer::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

void HttpsTestServer::Route(const std::string& method, const std::string& path, TestResponse response) {
    // The fixed response is copied into a handler and returned unchanged for each request.
    Route(method, path, [response](const RecordedRequest&) { return response; });
}

void HttpsTestServer::Route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard guard(lock_);
    // A later route for the same method and path replaces the earlier one.
    routes_[{method, path}] = std::move(handler);
}

std::vector<RecordedRequest> HttpsTestServer::Requests() const {
    std::lock_guard guard(lock_);
    // Returns a copy, so the caller can read it while new requests arrive.
    return requests_;
}

bool HttpsTestServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    // Counts every recorded request, including those answered with 404.
    return changed_.wait_for(guard, timeout, [&] { return requests_.size() >= count; });
}

void HttpsTestServer::AcceptLoop() {
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Locked after accept so the stopping_ check and the registration of the descriptor cannot
        // interleave with the destructor.
        std::lock_guard guard(lock_);
        if (fd < 0 || stopping_) {
            if (fd >= 0) close(fd);
            return;
        }
        openFds_.push_back(fd);
        connections_.emplace_back(&HttpsTestServer::Serve, this, fd);
    }
}

TestResponse HttpsTestServer::Answer(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard guard(lock_);
        // Recorded before the route lookup, so unrouted requests are recorded too.
        requests_.push_back(request);
        auto route = routes_.find({request.method, request.path});
        if (route != routes_.end()) handler = route->second;
    }
    changed_.notify_all();
    // Without a route the reply is a 404 with a JSON message.
    if (!handler) {
        TestResponse missing;
        missing.status = 404;
        missing.body = "{\"message\":\"not found\"}";
        return missing;
    }
    // Called outside the lock, so a handler may itself use Route or Requests.
    return handler(request);
}

void HttpsTestServer::Serve(int fd) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        std::string data;
        char buffer[4096];
        size_t headerEnd = std::string::npos;
        // Reads until the blank line ending the headers. If the peer closes first, nothing is
        // answered.
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0) break;
            data.append(buffer, got);
        }
        if (headerEnd != std::string::npos) {
            RecordedRequest request;
            const std::string head = data.substr(0, headerEnd);
            size_t lineEnd = head.find("\r\n");
            const std::string requestLine = head.substr(0, lineEnd);
            const size_t space1 = requestLine.find(' ');
            const size_t space2 = requestLine.find(' ', space1 + 1);
            request.method = requestLine.substr(0, space1);
            const std::string target = requestLine.substr(space1 + 1, space2 - space1 - 1);
            const size_t question = target.find('?');
            request.path = target.substr(0, question);
            if (question != std::string::npos) request.query = target.substr(question + 1);
            size_t contentLength = 0;
            while (lineEnd != std::string::npos && lineEnd < head.size()) {
                const size_t next = head.find("\r\n", lineEnd + 2);
                const std::string line =
                    head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
                const size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                    request.headers.emplace_back(line.substr(0, colon), value);
                    if (strcasecmp(line.substr(0, colon).c_str(), "Content-Length") == 0) {
                        contentLength = std::stoul(value);
                    }
                }
                lineEnd = next;
            }
            request.body = data.substr(headerEnd + 4);
            // Bytes read past the headers are body already; the rest is read until Content-Length
            // is reached or the peer stops.
            while (request.body.size() < contentLength) {
                const int got = SSL_read(ssl, buffer, sizeof buffer);
                if (got <= 0) break;
                request.body.append(buffer, got);
            }
            TestResponse response = Answer(request);
            if (response.delay.count() > 0) {
                std::unique_lock guard(lock_);
                // The delay ends early once the destructor sets stopping_.
                changed_.wait_for(guard, response.delay, [this] { return stopping_; });
            }
            std::string body = response.gzip ? Gzip(response.body) : response.body;
            // A contentLength override is sent verbatim. An empty override leaves the
            // Content-Length header out.
            const std::string length = response.contentLength.value_or(std::to_string(body.size()));
            std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " + StatusText(response.status) +
                                "\r\nContent-Type: application/json\r\n" +
                                (length.empty() ? "" : "Content-Length: " + length + "\r\n") + "Connection: close\r\n";
            if (response.gzip) reply += "Content-Encoding: gzip\r\n";
            for (const auto& [name, value] : response.headers) reply += name + ": " + value + "\r\n";
            reply += "\r\n" + body;
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
    std::lock_guard guard(lock_);
    // Forgotten under the lock before close, so the destructor never shuts down a descriptor
    // number that has been reused.
    std::erase(openFds_, fd);
    close(fd);
}

std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    // Splits on '&', then at each field's first '='. A field without '=' gets an empty value, and
    // empty text gives no fields. Example: "a=1&b=x%20y" gives (a,1),(b,x y).
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string field = text.substr(start, end - start);
        const size_t equals = field.find('=');
        fields.emplace_back(PercentDecode(field.substr(0, equals)),
                            equals == std::string::npos ? std::string() : PercentDecode(field.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

std::string FormField(const std::string& text, const std::string& name) {
    for (const auto& [key, value] : DecodeForm(text)) {
        // The first field with that name wins. A missing field gives an empty string.
        if (key == name) return value;
    }
    return {};
}

}  // namespace vantric::test
