// Blocking HTTPS transfers on libcurl's easy interface: each call owns its handle and returns
// the whole answer (at most 8 MiB; a longer one fails with CURLE_WRITE_ERROR). The HTTP
// status is not looked at; callers judge the body.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantric::service {

// While nonzero, every running transfer is aborted at its next progress report.
extern std::atomic<int32_t> HttpAbortFlag;

struct HttpOptions {
    std::string caFile;                               // PEM bundle of trusted CAs; empty: libcurl's default bundle
    std::chrono::milliseconds requestTimeout{10000};  // whole transfer of HttpRequest
    std::chrono::milliseconds getTimeout{30000};      // whole transfer of HttpGet
    std::chrono::milliseconds connectTimeout{5000};

    // The CA file of the runtime configuration with the default time-outs.
    static HttpOptions FromConfig();
};

// Whether the URL's host lies under the reserved ".invalid" domain (the default API hosts):
// such a name never exists, and requests to it fail here without a DNS query.
bool HostIsReservedInvalid(const std::string& url);

// The result is 0 when an answer arrived completely (whatever its status), with `body` the
// answer's bytes; otherwise libcurl's result code (2 when no handle could be made) with
// `body` libcurl's text for it. With `postBody` the request is a POST of that body, else a
// GET. `extraHeader` is a complete header line sent last; `jsonContent` adds
// "Content-Type: application/json". Only https URLs are fetched.
int32_t HttpRequest(std::string_view url, const std::optional<std::string>& extraHeader,
                    const std::optional<std::string>& postBody, std::string& body, bool jsonContent,
                    const HttpOptions& options);

// A GET without content type; bounded by the connect time-out and getTimeout.
int32_t HttpGet(std::string_view url, const std::optional<std::string>& extraHeader, std::string& body,
                const HttpOptions& options);

}  // namespace vantric::service
