// The STUN and TURN servers of the data channel: the list the cloud sent last ("ISCode") or
// the configured default list, and its text form handed to the data-channel library and to
// the viewer.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/store.h"

namespace vantric::service {

struct IceServerEntry {
    std::string url;  // "stun:" or "turn:" then host and optional port
    std::string username;
    std::string credential;

    bool operator==(const IceServerEntry&) const = default;
};

// One entry per element of `array` that has a string "url"; "username" and "credential" are
// taken when they are strings, else empty. Anything but an array gives no entries.
std::vector<IceServerEntry> ReadIceServerEntries(const Json::Value& array);

class IceServerList;
// Loads "ISCode" into the list (handing its text to `updateIceServers` under the list's
// lock), else puts the default list in place. `defaultListText` is a JSON array in the
// IceServerConfig form; empty or malformed means no default servers. Returns an
// IceLoadResult.
uint32_t LoadIceServers(const platform::Store& store, IceServerList& list, std::string_view defaultListText,
                        const std::function<void(const std::string&)>& updateIceServers);

// The ICE server list of the account, guarded by its own lock.
class IceServerList {
public:
    void Replace(std::vector<IceServerEntry> entries);
    std::vector<IceServerEntry> Entries() const;

    // The IceServerConfig text: a compact JSON array of {"credential","url","username"}
    // objects and one "\n"; an empty list is "null\n".
    std::string BuildIceServerConfig() const;

private:
    friend uint32_t LoadIceServers(const platform::Store&, IceServerList&, std::string_view,
                                   const std::function<void(const std::string&)>&);

    mutable std::mutex lock_;
    std::vector<IceServerEntry> entries_;
};

// The text of a received "iceServers" array as it is stored and handed on: compact, "\n".
std::string WriteIceServersText(const Json::Value& array);

enum IceLoadResult : uint32_t {
    kIceLoadedStored = 0,           // the list came from "ISCode"
    kIceLoadedDefaults = 1,         // the default list was put in place
    kIceKeptExisting = 0xFFFFFFFF,  // "ISCode" was unusable and the list already held entries
};

}  // namespace vantric::service
