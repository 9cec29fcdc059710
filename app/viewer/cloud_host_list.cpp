/*
 * Turns the service's JSON host list into CloudHostRecord values in answer order. Only object
 * elements are kept, and the entry whose "host_id" equals this PC's connection id is skipped.
 * MemberText reads each field as text.
 */
#include "app/viewer/cloud_host_list.h"

#include "base/json_util.h"

namespace vantric::viewer {
namespace {

std::string MemberText(const Json::Value& object, const char* name) {
    // find takes a begin and end pointer, so the name's length is measured here. A missing member
    // gives a null pointer.
    const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
    // Only scalars reach asString, so numbers and booleans come back as their text, and containers
    // or null become empty text.
    if (!member || member->isNull() || member->isArray() || member->isObject()) return {};
    return member->asString();
}

}  // namespace

std::optional<std::vector<CloudHostRecord>> ReadCloudHostList(std::string_view answer,
                                                              std::string_view ownConnectionId) {
    const std::optional<Json::Value> list = ParseJson(answer);
    if (!list || !list->isArray()) return std::nullopt;
    std::vector<CloudHostRecord> hosts;
    for (const Json::Value& element : *list) {
        if (!element.isObject()) continue;
        CloudHostRecord host;
        host.hostId = MemberText(element, "host_id");
        // Compared before the other members are read. An element without "host_id" has empty text,
        // so it is dropped whenever the own connection id is also empty.
        if (host.hostId == ownConnectionId) continue;
        host.emailVerifiedAt = MemberText(element, "email_verified_at");
        host.alias = MemberText(element, "alias");
        host.description = MemberText(element, "description");
        host.os = MemberText(element, "os");
        host.osVersion = MemberText(element, "os_version");
        host.clientVersion = MemberText(element, "client_version");
        host.syncedAt = MemberText(element, "synced_at");
        host.syncServer = MemberText(element, "sync_server");
        hosts.push_back(std::move(host));
    }
    return hosts;
}

}  // namespace vantric::viewer
