/*
 * Runs each HTTPS request on a fresh libcurl easy handle. HttpRequest and HttpGet differ only in
 * the total time-out and whether a body is posted, and both go through Transfer. Transfer first
 * rejects hosts under the reserved ".invalid" domain, then builds the headers, sets the options,
 * and performs the request, collecting the answer into a local string through CurlWriteCallback.
 * CurlProgressCallback polls the shared HttpAbortFlag, so any thread can stop all running
 * transfers.
 */
#include "service/remote/cloud/http_client.h"

#include <curl/curl.h>

#include <strings.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "base/runtime_config.h"

namespace vantric::service {

// Setting this nonzero ends every running transfer with CURLE_ABORTED_BY_CALLBACK. Until it is
// reset to 0, new transfers also abort at their first progress report.
std::atomic<int32_t> HttpAbortFlag{0};

namespace {

constexpr const char* kUserAgent = "libcurl-agent/1.0";
// No answer of the cloud API comes near this; a longer one is cut off as a write error so
// that a misbehaving server cannot make the service hold an unbounded body.
constexpr size_t kMaxAnswerBytes = 8u << 20;

void InitCurlOnce() {
    static std::once_flag once;
    // curl_global_init is not thread-safe, so call_once lets only the first caller run it while
    // concurrent callers wait for it to finish.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t CurlWriteCallback(char* data, size_t size, size_t count, void* userData) {
    auto* buffer = static_cast<std::string*>(userData);
    const size_t bytes = size * count;
    // The subtraction never wraps, because the buffer only grows within the bound. For example,
    // with 8,388,000 bytes already held, any chunk of more than 608 bytes is refused.
    if (bytes > kMaxAnswerBytes - buffer->size()) return 0;  // libcurl ends the transfer with a write error
    try {
        buffer->append(data, bytes);
    } catch (const std::bad_alloc&) {
        return 0;  // libcurl ends the transfer with a write error
    }
    return bytes;
}

// A nonzero return makes libcurl abort the transfer. libcurl calls this only because
// CURLOPT_NOPROGRESS is set to 0 below.
int CurlProgressCallback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return HttpAbortFlag.load() != 0 ? 1 : 0;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool Add(const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) return false;
        list = grown;
        return true;
    }
};

struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle() {
        if (handle) curl_easy_cleanup(handle);
    }
};

int32_t Transfer(std::string_view url, const std::optional<std::string>& extraHeader,
                 const std::optional<std::string>& postBody, std::string& body, bool jsonContent,
                 std::chrono::milliseconds totalTimeout, const HttpOptions& options) {
    InitCurlOnce();
    body.clear();
    // Answers without a DNS query, using the same code and text that a failed resolution would
    // give.
    if (HostIsReservedInvalid(std::string(url))) {
        body = curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST);
        return CURLE_COULDNT_RESOLVE_HOST;
    }
    // The answer collects here rather than in `body`, so on failure a partly received answer is
    // dropped and `body` holds only libcurl's error text.
    std::string received;
    EasyHandle easy;
    CURLcode result = CURLE_FAILED_INIT;
    if (easy.handle) {
        HeaderList headers;
        bool headersOk = headers.Add("Accept: application/json");
        if (jsonContent) headersOk = headersOk && headers.Add("Content-Type: application/json");
        headersOk = headersOk && headers.Add("charsets: utf-8");
        if (extraHeader) headersOk = headersOk && headers.Add(*extraHeader);
        const std::string urlText(url);
        CURL* h = easy.handle;
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout.count()));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
        curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_URL, urlText.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_TCP_FASTOPEN, 1L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CurlWriteCallback);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CurlProgressCallback);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        if (!options.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
        if (postBody) {
            // With the size given, libcurl sends exactly these bytes instead of measuring them
            // with strlen. It reads them from `postBody` during curl_easy_perform.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody->c_str());
        }
        // If any header line could not be appended, the request is skipped and CURLE_OUT_OF_MEMORY
        // is reported.
        result = headersOk ? curl_easy_perform(h) : CURLE_OUT_OF_MEMORY;
    }
    if (result == CURLE_OK) {
        body = std::move(received);
        return 0;
    }
    body = curl_easy_strerror(result);
    return static_cast<int32_t>(result);
}

}  // namespace

bool HostIsReservedInvalid(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    char* host = nullptr;
    bool invalid = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
        std::string name(host);
        // A trailing dot is dropped first, so "api.invalid." matches like "api.invalid". The
        // suffix includes its dot, so "notinvalid" does not match.
        if (!name.empty() && name.back() == '.') name.pop_back();
        const std::string suffix = ".invalid";
        invalid = strcasecmp(name.c_str(), "invalid") == 0 ||
                  (name.size() > suffix.size() &&
                   strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0);
    }
    curl_free(host);
    curl_url_cleanup(parsed);
    return invalid;
}

HttpOptions HttpOptions::FromConfig() {
    HttpOptions options;
    options.caFile = RuntimeConfig::Get().caFile;
    return options;
}

int32_t HttpRequest(std::string_view url, const std::optional<std::string>& extraHeader,
                    const std::optional<std::string>& postBody, std::string& body, bool jsonContent,
                    const HttpOptions& options) {
    return Transfer(url, extraHeader, postBody, body, jsonContent, options.requestTimeout, options);
}

int32_t HttpGet(std::string_view url, const std::optional<std::string>& extraHeader, std::string& body,
                const HttpOptions& options) {
    return Transfer(url, extraHeader, std::nullopt, body, false, options.getTimeout, options);
}

}  // namespace vantric::service
