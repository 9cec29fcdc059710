// The remote-desktop viewer as the desktop app's message handler and pages reach it: the
// host search in this program, and viewer sessions to LAN and cloud hosts from the viewer
// module (libvantric_viewer.so beside the program), loaded when the first session starts.
// The sessions' windows run on the module's SDL UI thread beside Qt's GUI thread.
//
// Threads: the Start* methods on pipe workers and on the GUI thread; the first session start
// loads the module while the others wait; the sessions own their threads (see
// viewer::ViewerSessions).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/desktop/search_report_findings.h"
#include "app/shell/viewer_sessions.h"
#include "app/viewer/host_discovery.h"
#include "app/viewer/service_viewer_app.h"
#include "platform/process/library_loader.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::app {
class LanguageText;
class UiAppSender;
}  // namespace vantric::app

namespace vantric::desktop {

class DesktopViewer : public app::ViewerSessions {
public:
    // pipe reaches the service; texts (which outlives this) gives the overlay its texts;
    // programFolder holds the viewer module, the overlay's fonts and libchannel.so.
    // ui tells the UI program when a host search stops. moduleUnavailable(path) runs, on the
    // starting thread, each time a session cannot start because the module at path cannot be
    // loaded.
    DesktopViewer(PipeEndpoint& pipe, bool chinese, const app::LanguageText& texts, std::string programFolder,
                  app::UiAppSender& ui, std::function<void(const std::string& path)> moduleUnavailable);

    app::ViewerStart StartLanSession(const app::LanHostTarget& host) override;
    app::ViewerStart StartCloudSession(const app::CloudHostTarget& host) override;
    // The process's one host search (see viewer::HostDiscovery).
    int StartHostSearch(app::HostSearchReport& report) override;
    void StopHostSearch() override;

private:
    // The module's sessions, loaded on the first call; nullptr (reported) when it cannot be.
    app::ViewerSessions* Sessions();

    viewer::ServiceViewerApp app_;
    const std::string programFolder_;
    const std::function<void(const std::string&)> moduleUnavailable_;
    std::mutex moduleLock_;  // guards the two below
    std::unique_ptr<platform::LoadedLibrary> module_;
    std::unique_ptr<app::ViewerSessions> sessions_;  // ended before the module is released
    std::mutex findingsLock_;
    // One per requester, kept while the process runs: a search may report after its stop.
    std::map<app::HostSearchReport*, std::unique_ptr<SearchReportFindings>> findings_;
    viewer::HostDiscovery search_;  // ended before the findings it reports to
};

}  // namespace vantric::desktop
