/*
 * Builds the connection-ID look-up's fixed 16-byte request and turns the service's reply into
 * Nothing, NotFound, or Found with a sync server.
 */
#include "app/shell/host_lookup.h"

#include <algorithm>
#include <optional>

#include "base/json_util.h"

namespace vantric::app {

std::array<uint8_t, 16> HostLookupPayload(std::string_view typedId) {
    std::array<uint8_t, 16> payload{};
    // Keeping at most 15 bytes leaves the last byte zero, so the payload always ends in a
    // terminator; a 20-character ID is cut to its first 15.
    const std::string_view id = typedId.substr(0, payload.size() - 1);
    std::copy(id.begin(), id.end(), payload.begin());
    return payload;
}

HostLookupResult ReadHostLookup(std::span<const uint8_t> reply) {
    // Replies under two bytes, such as the one-byte failure answer, give Nothing. Anything after
    // the first NUL is dropped before parsing.
    if (reply.size() < 2) return {};
    const std::string_view text(reinterpret_cast<const char*>(reply.data()), reply.size());
    const std::optional<Json::Value> answer = ParseJson(text.substr(0, text.find('\0')));
    if (!answer) return {};
    if (answer->isArray() && answer->empty()) return {HostLookupResult::NotFound, {}};
    if (answer->isObject() && (*answer)["syncServer"].isString())
        return {HostLookupResult::Found, (*answer)["syncServer"].asString()};
    return {};
}

}  // namespace vantric::app
