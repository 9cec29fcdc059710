/*
 * Streams a package over HTTPS into a file through libcurl, with WritePackage as the write
 * callback that checks free space and the byte limit before each chunk lands. DownloadPackage sets
 * up the handle, shares a Transfer record with the callback, then sorts the outcome. A size
 * refusal, from the callback or from libcurl's own size check, is reported through tooLarge, while
 * other failures are only logged, and both remove the file. Success needs libcurl's OK, a good
 * flush and a good close.
 */
#include "service/core/games/package_download.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/log.h"
#include "service/core/games/disk_space.h"

namespace vantric::service {
namespace {

// State shared by DownloadPackage and WritePackage through CURLOPT_WRITEDATA; a non-empty tooLarge
// is what marks a size refusal, as distinct from other failures.
struct Transfer {
    std::FILE* file = nullptr;
    CURL* curl = nullptr;
    const std::string* path = nullptr;
    uint64_t maxBytes = 0;
    uint64_t downloaded = 0;
    const DownloadProgress* progress = nullptr;
    std::string tooLarge;  // why the package was refused
};

uint64_t AnnouncedSize(CURL* curl) {
    curl_off_t total = 0;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    return total > 0 ? static_cast<uint64_t>(total) : 0;
}

std::string LargerThan(uint64_t maxBytes) { return "the package is larger than " + DescribeBytes(maxBytes); }

size_t WritePackage(char* data, size_t size, size_t count, void* target) {
    auto& t = *static_cast<Transfer*>(target);
    const size_t bytes = size * count;
    // Only the first chunk checks free space, once libcurl knows the Content-Length; an unknown
    // length gives 0 and passes, as does an unknown free size.
    if (t.downloaded == 0) {
        // The announced size must fit before anything is written.
        const uint64_t announced = AnnouncedSize(t.curl);
        const std::optional<uint64_t> free = FreeBytes(*t.path);
        if (free && announced > *free) {
            t.tooLarge = "there is not enough free space: the package needs " + DescribeBytes(announced) + ", " +
                         DescribeBytes(*free) + " are free";
            return 0;
        }
    }
    // Written as a subtraction so it cannot overflow, since downloaded only grows by chunks that
    // passed this test; e.g. maxBytes 100 and downloaded 90 refuse a 16-byte chunk.
    if (bytes > t.maxBytes - t.downloaded) {
        t.tooLarge = LargerThan(t.maxBytes);
        return 0;
    }
    // A short write (a full disk, a file size limit) returns less, which ends the transfer.
    const size_t written = std::fwrite(data, 1, bytes, t.file);
    if (written != bytes) return 0;
    t.downloaded += bytes;
    // The progress function may be empty; total is 0 when the server sent no length.
    if (*t.progress) (*t.progress)(t.downloaded, AnnouncedSize(t.curl));
    return bytes;
}

// The download failed: its file goes.
bool Fail(std::unique_ptr<std::FILE, decltype(&std::fclose)>& file, const std::string& path) {
    file.reset();
    std::remove(path.c_str());
    return false;
}

}  // namespace

bool DownloadPackage(const std::string& url, const std::string& path, const DownloadOptions& options,
                     const DownloadProgress& progress, std::string* tooLarge) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return false;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        VLOG_WARN("games", "the package file cannot be written");
        return false;
    }
    // Field order follows Transfer: file, curl, path, limit, nothing received yet, progress, no
    // refusal.
    Transfer transfer{file.get(), curl.get(), &path, options.maxBytes, 0, &progress, {}};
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
    // A package announced larger than the limit is refused before its body is read.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    if (!options.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WritePackage);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    const CURLcode result = curl_easy_perform(c);
    // libcurl can refuse a Content-Length above CURLOPT_MAXFILESIZE_LARGE before the callback
    // runs, so that code is mapped to the same message the callback would give.
    if (result == CURLE_FILESIZE_EXCEEDED) transfer.tooLarge = LargerThan(options.maxBytes);
    if (!transfer.tooLarge.empty()) {
        VLOG_WARN("games", "the package is refused: %s", transfer.tooLarge.c_str());
        if (tooLarge) *tooLarge = transfer.tooLarge;
        return Fail(file, path);
    }
    // Flushing before deciding catches buffered bytes that cannot be written, which would
    // otherwise pass as a success.
    const bool flushed = std::fflush(file.get()) == 0;
    if (result != CURLE_OK || !flushed) {
        VLOG_WARN("games", "the package download failed: %s",
                  result != CURLE_OK ? curl_easy_strerror(result) : "the file could not be written");
        return Fail(file, path);
    }
    // fclose can still fail on the last buffered data; release hands the pointer over so the
    // unique_ptr does not close it a second time.
    if (std::fclose(file.release()) == 0) return true;
    std::remove(path.c_str());
    return false;
}

}  // namespace vantric::service
