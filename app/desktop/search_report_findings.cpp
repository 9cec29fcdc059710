/*
 * Converts the viewer's discovery records into the app's target types and hands them to the
 * requester's report.
 */
#include "app/desktop/search_report_findings.h"

namespace vantric::desktop {

void SearchReportFindings::OnLanHost(const viewer::LanHostRecord& host) {
    app::LanHostTarget target;
    target.hostId = host.hostId;
    target.name = host.name;
    target.protocol = host.protocolVersion;
    target.address = host.ipv4;  // LAN discovery's number is the address in network order
    // Each LAN host is reported as soon as it is found, one call per host.
    report_.LanHostFound(target);
}

// The records arrive by value, so their strings are moved into the targets rather than copied.
void SearchReportFindings::OnCloudList(std::vector<viewer::CloudHostRecord> hosts) {
    std::vector<app::CloudHostTarget> targets;
    targets.reserve(hosts.size());
    for (viewer::CloudHostRecord& host : hosts) {
        app::CloudHostTarget target;
        target.id = std::move(host.hostId);
        target.emailVerifiedAt = std::move(host.emailVerifiedAt);
        target.alias = std::move(host.alias);
        target.description = std::move(host.description);
        target.os = std::move(host.os);
        target.osVer = std::move(host.osVersion);
        target.clientVer = std::move(host.clientVersion);
        target.syncedAt = std::move(host.syncedAt);
        target.syncServer = std::move(host.syncServer);
        targets.push_back(std::move(target));
    }
    // The whole cloud list is reported in one call, after every record is converted.
    report_.CloudHostsFound(targets);
}

}  // namespace vantric::desktop
