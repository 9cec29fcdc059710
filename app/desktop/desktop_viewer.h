// The remote-desktop viewer as the desktop app's message handler and pages reach it: viewer
// sessions to LAN and cloud hosts, with their windows on the viewer's own SDL UI thread
// beside Qt's GUI thread in this process.
//
// Threads: the Start* methods on pipe workers and on the GUI thread; the sessions own their
// threads (see viewer::ViewerSessions).
#pragma once

#include <string>

#include <map>
#include <memory>
#include <mutex>

#include "app/desktop/search_report_findings.h"
#include "app/shell/viewer_sessions.h"
#include "app/viewer/host_discovery.h"
#include "app/viewer/service_viewer_app.h"
#include "app/viewer/viewer_sessions.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::app {
class LanguageText;
class UiAppSender;
}

namespace vantric::desktop {

class DesktopViewer : public app::ViewerSessions {
public:
    // pipe reaches the service; texts (which outlives this) gives the overlay its texts;
    // programFolder holds the overlay's fonts and libchannel.so.
    // ui tells the UI program when a host search stops.
    DesktopViewer(PipeEndpoint& pipe, bool chinese, const app::LanguageText& texts, std::string programFolder,
                  app::UiAppSender& ui);

    app::ViewerStart StartLanSession(const app::LanHostTarget& host) override;
    app::ViewerStart StartCloudSession(const app::CloudHostTarget& host) override;
    // The process's one host search (see viewer::HostDiscovery).
    int StartHostSearch(app::HostSearchReport& report) override;
    void StopHostSearch() override;

private:
    viewer::ServiceViewerApp app_;
    viewer::ViewerSessions sessions_;
    std::mutex findingsLock_;
    // One per requester, kept while the process runs: a search may report after its stop.
    std::map<app::HostSearchReport*, std::unique_ptr<SearchReportFindings>> findings_;
    viewer::HostDiscovery search_;  // ended before the findings it reports to
};

}  // namespace vantric::desktop
