/*
 * Reads /proc to list process ids and to resolve each process's executable link and environment.
 * FindProcessesByExe walks ListProcessIds and compares ProcessExePath exactly. It also skips any
 * process whose status file yields no real uid, for example one that ended during the scan.
 */
#include "platform/process/process_scan.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>

namespace vantric::platform {
namespace {

bool ReadRealUid(pid_t pid, uid_t& uid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 is a prefix test. The Uid line holds several ids, and from_chars
        // stops after the first, which is the real uid.
        if (line.rfind("Uid:", 0) != 0) continue;
        const char* begin = line.c_str() + 4;
        while (*begin == ' ' || *begin == '\t') ++begin;
        unsigned long value = 0;
        auto [end, ec] = std::from_chars(begin, line.c_str() + line.size(), value);
        if (ec != std::errc()) return false;
        uid = static_cast<uid_t>(value);
        return true;
    }
    return false;
}

}  // namespace

std::string ProcessExePath(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string buffer(4096, '\0');
    const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    // A result that fills the whole buffer may have been cut off, so it is rejected just as an
    // error is.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    // Example: "/opt/app/bin (deleted)" becomes "/opt/app/bin".
    if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted)) buffer.resize(buffer.size() - kDeleted.size());
    return buffer;
}

std::optional<std::string> ProcessEnvironmentValue(pid_t pid, std::string_view name) {
    std::ifstream environment("/proc/" + std::to_string(pid) + "/environ");
    for (std::string entry; std::getline(environment, entry, '\0');) {
        // Entries are split on NUL. The length check and the '=' test keep the name "PATH" from
        // matching "PATHX=..." or a bare "PATH".
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::vector<pid_t> ListProcessIds() {
    std::vector<pid_t> pids;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    if (!dir) return pids;
    while (dirent* entry = readdir(dir.get())) {
        pid_t pid = 0;
        const char* name = entry->d_name;
        auto [end, ec] = std::from_chars(name, name + std::strlen(name), pid);
        // Only all-digit names are kept; "self", "." and names with trailing characters are
        // skipped.
        if (ec != std::errc() || *end != '\0' || pid <= 0) continue;
        pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<ProcessEntry> FindProcessesByExe(std::string_view exePath) {
    std::vector<ProcessEntry> found;
    for (const pid_t pid : ListProcessIds()) {
        if (ProcessExePath(pid) != exePath) continue;
        ProcessEntry e;
        e.pid = pid;
        if (!ReadRealUid(pid, e.uid)) continue;
        found.push_back(e);
    }
    return found;
}

}  // namespace vantric::platform
