/*
 * Reads /proc/self/exe with readlink and finds the folder by cutting at the last slash. A failed
 * link, or one that may be truncated, gives an empty path.
 */
#include "platform/process/exe_path.h"

#include <unistd.h>

#include <vector>

namespace vantric::platform {

std::string ExePath() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string ExeDir() {
    std::string path = ExePath();
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // A file at the root, such as "/prog", gives "/".
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace vantric::platform
