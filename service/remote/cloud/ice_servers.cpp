/*
 * Keeps the account's ICE servers in an IceServerList guarded by its own mutex, and converts
 * between that list and its JSON array form. LoadIceServers fills the list, preferring the stored
 * "ISCode" array and falling back to the configured defaults whenever the list ends up empty.
 * BuildIceServerConfig serialises the current entries.
 */
#include "service/remote/cloud/ice_servers.h"

#include "base/json_util.h"
#include "base/log.h"
#include "service/remote/cloud/json_member.h"
#include "service/remote/cloud/secret_values.h"

namespace vantric::service {

std::vector<IceServerEntry> ReadIceServerEntries(const Json::Value& array) {
    std::vector<IceServerEntry> entries;
    if (!array.isArray()) return entries;
    for (const Json::Value& element : array) {
        std::optional<std::string> url = StringMember(element, "url");
        if (!url) continue;
        entries.push_back({std::move(*url), StringMember(element, "username").value_or(std::string()),
                           StringMember(element, "credential").value_or(std::string())});
    }
    return entries;
}

void IceServerList::Replace(std::vector<IceServerEntry> entries) {
    std::lock_guard guard(lock_);
    entries_ = std::move(entries);
}

std::vector<IceServerEntry> IceServerList::Entries() const {
    std::lock_guard guard(lock_);
    return entries_;
}

std::string IceServerList::BuildIceServerConfig() const {
    Json::Value array;  // null while the list is empty
    {
        // Only the copy into JSON runs under the lock; the text is written after the lock is
        // released.
        std::lock_guard guard(lock_);
        for (const IceServerEntry& entry : entries_) {
            Json::Value object(Json::objectValue);
            object["url"] = entry.url;
            object["username"] = entry.username;
            object["credential"] = entry.credential;
            array.append(std::move(object));
        }
    }
    return WriteCompactJson(array);
}

std::string WriteIceServersText(const Json::Value& array) { return WriteCompactJson(array); }

uint32_t LoadIceServers(const platform::Store& store, IceServerList& list, std::string_view defaultListText,
                        const std::function<void(const std::string&)>& updateIceServers) {
    uint32_t result = kIceKeptExisting;
    if (std::optional<std::string> text = LoadSecretValue(store, kIceServersValue)) {
        std::optional<Json::Value> value = ParseJson(*text);
        // An empty or non-array stored value leaves the list untouched, so any earlier entries are
        // kept.
        if (value && value->isArray() && !value->empty()) {
            std::lock_guard guard(list.lock_);
            list.entries_ = ReadIceServerEntries(*value);
            // This runs while the list's lock is held, so the callback must not call Replace,
            // Entries or BuildIceServerConfig on this list.
            if (updateIceServers) updateIceServers(*text);
            result = kIceLoadedStored;
        }
    }
    std::vector<IceServerEntry> defaults;
    if (!defaultListText.empty()) {
        std::optional<Json::Value> value = ParseJson(defaultListText);
        if (value && value->isArray()) {
            defaults = ReadIceServerEntries(*value);
        } else {
            VLOG_WARN("ice", "the default ICE server list is not a JSON array; using none");
        }
    }
    std::lock_guard guard(list.lock_);
    // This is also true when the stored array had elements but none with a string "url". The
    // defaults then take its place, and the result becomes kIceLoadedDefaults even after
    // kIceLoadedStored was set.
    if (list.entries_.empty()) {
        list.entries_ = std::move(defaults);
        result = kIceLoadedDefaults;
    }
    return result;
}

}  // namespace vantric::service
