#include "ice_servers.h"

#include <json/json.h>

#include <cctype>

#include "base/json_util.h"
#include "base/log.h"

namespace vantric::channel {
namespace {

constexpr char kLog[] = "channel";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Only letters, digits and -._~ pass unchanged; every other byte becomes %XX, so "a b@" gives
// "a%20b%40". This keeps ':' and '@' in credentials from breaking the URI.
std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// "host[:port][?query]" with the default port added when none is given.
std::optional<std::string> HostPort(std::string_view rest, std::string_view defaultPort) {
    std::string_view query;
    // The query is cut off first so its characters play no part in the checks or the port test,
    // then it is appended again at the end.
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q);
        rest = rest.substr(0, q);
    }
    if (StartsWith(rest, "//")) rest.remove_prefix(2);
    // An empty host, or one holding '@', '/' or a space, is rejected.
    if (rest.empty() || rest.find_first_of("@/ ") != std::string_view::npos) return std::nullopt;
    // A port follows the last colon, unless that colon is inside a bracketed IPv6 address.
    const size_t colon = rest.rfind(':');
    const size_t bracket = rest.rfind(']');
    // With "[::1]" the last colon lies before ']', giving "[::1]:3478"; "[::1]:5000" and "host:99"
    // keep their ports, and "host" becomes "host:3478".
    const bool hasPort = colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
    std::string out(rest);
    if (!hasPort) out += ":" + std::string(defaultPort);
    out += query;
    return out;
}

}  // namespace

std::optional<std::string> StunUri(std::string_view url) {
    if (!StartsWith(url, "stun:")) return std::nullopt;
    // The 5 skips "stun:"; STUN defaults to port 3478.
    auto hostPort = HostPort(url.substr(5), "3478");
    if (!hostPort) return std::nullopt;
    return "stun://" + *hostPort;
}

std::optional<std::string> TurnUri(std::string_view url, std::string_view username, std::string_view credential) {
    std::string_view scheme;
    std::string_view defaultPort;
    if (StartsWith(url, "turn:")) {
        scheme = "turn";
        defaultPort = "3478";
    } else if (StartsWith(url, "turns:")) {
        scheme = "turns";
        defaultPort = "5349";
    } else {
        return std::nullopt;
    }
    // The + 1 skips the colon after the scheme name.
    auto hostPort = HostPort(url.substr(scheme.size() + 1), defaultPort);
    if (!hostPort) return std::nullopt;
    return std::string(scheme) + "://" + PercentEncode(username) + ":" + PercentEncode(credential) + "@" + *hostPort;
}

std::optional<IceServers> ParseIceServerConfig(std::string_view text) {
    std::optional<Json::Value> parsed = ParseJson(text);
    if (!parsed) return std::nullopt;
    const Json::Value& root = *parsed;
    // JSON null yields an empty IceServers; an object or scalar makes the whole text invalid.
    if (!root.isArray() && !root.isNull()) return std::nullopt;

    IceServers servers;
    for (const Json::Value& entry : root) {
        const std::string url = GetJsonString(entry, "url");
        // Entries without a url are skipped silently; the username and credential are only read
        // for TURN.
        if (url.empty()) continue;
        const std::string username = GetJsonString(entry, "username");
        const std::string credential = GetJsonString(entry, "credential");
        if (auto stun = StunUri(url)) {
            // Only the first STUN entry is kept and later ones are dropped, while every TURN entry
            // is kept in order.
            if (servers.stunServer.empty()) servers.stunServer = *stun;  // webrtcbin takes one
        } else if (auto turn = TurnUri(url, username, credential)) {
            servers.turnServers.push_back(*turn);
        } else {
            // Only this entry is dropped; the rest are still parsed, and the result is returned
            // even when every entry was skipped.
            VLOG_WARN(kLog, "ICE server entry skipped: unsupported URL");
        }
    }
    return servers;
}

}  // namespace vantric::channel
