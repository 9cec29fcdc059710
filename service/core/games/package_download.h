// Downloading a game package into a file: HTTPS only (redirects too, at most a few), the
// server's certificate checked, bounded by a connect time-out and a low-speed limit, and any
// HTTP error status or short write failing the download. A package larger than its limit, or
// announced larger than the free space, fails before a byte is written; one that grows beyond
// the limit while it arrives fails then. A failed download leaves no file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vantric::service {

struct DownloadOptions {
    std::string caFile;  // PEM bundle of trusted CAs; empty: libcurl's default bundle
    std::chrono::milliseconds connectTimeout{5000};
    // The download fails when it stays below this many bytes a second for lowSpeedTime.
    long lowSpeedBytes = 1024;
    std::chrono::seconds lowSpeedTime{60};
    long maxRedirects = 5;
    uint64_t maxBytes = uint64_t{16} << 30;
};

// Bytes received so far and the total the server announced (0 when unknown); called after
// every write.
using DownloadProgress = std::function<void(uint64_t downloaded, uint64_t total)>;

// True when the whole package was written to `path` (created or truncated). When the package
// was refused for its size or the free space, `tooLarge` (when given) says why, in words for
// the user.
bool DownloadPackage(const std::string& url, const std::string& path, const DownloadOptions& options,
                     const DownloadProgress& progress, std::string* tooLarge = nullptr);

}  // namespace vantric::service
