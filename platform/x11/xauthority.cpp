#include "platform/x11/xauthority.h"

#include <X11/Xauth.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace vantric::platform::x11 {
namespace {

constexpr off_t kMaxFileSize = 1 << 20;
constexpr std::string_view kCookieProtocol = "MIT-MAGIC-COOKIE-1";

struct DisplayAddress {
    std::string host;  // empty for the local socket
    std::string number;
};

std::optional<DisplayAddress> ParseDisplayName(const std::string& name) {
    const size_t colon = name.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    DisplayAddress address;
    address.host = name.substr(0, colon);
    const std::string rest = name.substr(colon + 1);
    address.number = rest.substr(0, rest.find('.'));
    if (address.number.empty()) return std::nullopt;
    if (address.host == "unix" || address.host == "localhost" || address.host.starts_with('/')) address.host.clear();
    return address;
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string_view Field(const char* data, unsigned short length) { return {data, length}; }

bool Matches(const Xauth& entry, const DisplayAddress& address, const std::string& hostName) {
    if (Field(entry.name, entry.name_length) != kCookieProtocol) return false;
    const std::string_view number = Field(entry.number, entry.number_length);
    if (!number.empty() && number != address.number) return false;
    if (entry.family == FamilyWild) return true;
    if (entry.family != FamilyLocal) return false;
    const std::string_view entryHost = Field(entry.address, entry.address_length);
    return entryHost == (address.host.empty() ? hostName : address.host);
}

}  // namespace

std::optional<XAuthorization> FindXAuthorization(const std::string& path, const std::string& displayName, uid_t owner,
                                                 std::string& error) {
    error.clear();
    const auto address = ParseDisplayName(displayName);
    if (!address) {
        error = "\"" + displayName + "\" is not an X display name";
        return std::nullopt;
    }
    // Non-blocking, so a FIFO under that name cannot hold the caller.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open the X authority file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner || st.st_size > kMaxFileSize) {
        close(fd);
        error = "the X authority file " + path + " is not a regular file of the session user";
        return std::nullopt;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(fdopen(fd, "rb"), fclose);
    if (!file) {
        close(fd);
        error = "cannot read the X authority file " + path;
        return std::nullopt;
    }
    const std::string hostName = HostName();
    while (Xauth* entry = XauReadAuth(file.get())) {
        std::optional<XAuthorization> found;
        if (Matches(*entry, *address, hostName)) {
            found = XAuthorization{std::string(Field(entry->name, entry->name_length)),
                                   std::string(Field(entry->data, entry->data_length))};
        }
        XauDisposeAuth(entry);
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace vantric::platform::x11
