#include "service/core/games/package_download.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

#include "base/log.h"

namespace vantric::service {
namespace {

struct Transfer {
    std::FILE* file = nullptr;
    CURL* curl = nullptr;
    uint64_t downloaded = 0;
    const DownloadProgress* progress = nullptr;
};

size_t WritePackage(char* data, size_t size, size_t count, void* target) {
    auto& t = *static_cast<Transfer*>(target);
    const size_t bytes = size * count;
    // A short write (a full disk, a file size limit) returns less, which ends the transfer.
    const size_t written = std::fwrite(data, 1, bytes, t.file);
    if (written != bytes) return 0;
    t.downloaded += bytes;
    if (*t.progress) {
        curl_off_t total = 0;
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        (*t.progress)(t.downloaded, total > 0 ? static_cast<uint64_t>(total) : 0);
    }
    return bytes;
}

}  // namespace

bool DownloadPackage(const std::string& url, const std::string& path, const DownloadOptions& options,
                     const DownloadProgress& progress) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return false;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        VLOG_WARN("games", "the package file cannot be written");
        return false;
    }
    Transfer transfer{file.get(), curl.get(), 0, &progress};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
    if (!options.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WritePackage);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    const CURLcode result = curl_easy_perform(c);
    const bool flushed = std::fflush(file.get()) == 0;
    if (result != CURLE_OK || !flushed) {
        VLOG_WARN("games", "the package download failed: %s",
                  result != CURLE_OK ? curl_easy_strerror(result) : "the file could not be written");
        return false;
    }
    return std::fclose(file.release()) == 0;
}

}  // namespace vantric::service
