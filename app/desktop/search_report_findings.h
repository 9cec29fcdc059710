// A host search's findings passed on to one requester of the desktop app (the Computers
// page, the AppMsg handler) in the desktop app's terms. Called on the search's threads.
#pragma once

#include "app/shell/viewer_sessions.h"
#include "app/viewer/host_discovery.h"

namespace vantric::desktop {

class SearchReportFindings : public viewer::HostFindings {
public:
    explicit SearchReportFindings(app::HostSearchReport& report) : report_(report) {}

    void OnLanHost(const viewer::LanHostRecord& host) override;
    void OnCloudList(std::vector<viewer::CloudHostRecord> hosts) override;
    void OnDone() override { report_.SearchDone(); }

private:
    app::HostSearchReport& report_;
};

}  // namespace vantric::desktop
