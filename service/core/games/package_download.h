// Downloading a game package into a file: HTTPS only (redirects too, at most a few), the
// server's certificate checked, bounded by a connect time-out and a low-speed limit, and any
// HTTP error status or short write failing the download.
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
};

// Bytes received so far and the total the server announced (0 when unknown); called after
// every write.
using DownloadProgress = std::function<void(uint64_t downloaded, uint64_t total)>;

// True when the whole package was written to `path` (created or truncated).
bool DownloadPackage(const std::string& url, const std::string& path, const DownloadOptions& options,
                     const DownloadProgress& progress);

}  // namespace vantric::service
