#include "app/desktop/desktop_viewer.h"

#include "app/shell/language_file.h"
#include "app/shell/ui_app_sender.h"
#include "base/utf16.h"

namespace vantric::desktop {
namespace {

app::ViewerStart StartResult(bool started) {
    return started ? app::ViewerStart::Started : app::ViewerStart::AlreadyRunning;
}

}  // namespace

DesktopViewer::DesktopViewer(PipeEndpoint& pipe, bool chinese, const app::LanguageText& texts,
                             std::string programFolder, app::UiAppSender& ui)
    : app_(pipe, chinese,
           [&texts](std::string_view key) { return Utf16ToUtf8(texts.Lookup(Utf8ToUtf16(key))); }),
      sessions_(app_, std::move(programFolder)),
      search_(app_, [&ui] { ui.Send(UiAppMsg::HostSearchDone); }) {}

app::ViewerStart DesktopViewer::StartLanSession(const app::LanHostTarget& host) {
    viewer::LanHostRecord record;
    record.ipv4 = host.address;  // LAN discovery's number is the address in network order
    record.protocolVersion = host.protocol;
    record.name = host.name;
    record.hostId = host.hostId;
    return StartResult(sessions_.StartLanViewerSession(record));
}

app::ViewerStart DesktopViewer::StartCloudSession(const app::CloudHostTarget& host) {
    viewer::CloudHostRecord record;
    record.hostId = host.id;
    record.emailVerifiedAt = host.emailVerifiedAt;
    record.alias = host.alias;
    record.description = host.description;
    record.os = host.os;
    record.osVersion = host.osVer;
    record.clientVersion = host.clientVer;
    record.syncedAt = host.syncedAt;
    record.syncServer = host.syncServer;
    return StartResult(sessions_.StartCloudViewerSession(record));
}

int DesktopViewer::StartHostSearch(app::HostSearchReport& report) {
    SearchReportFindings* findings;
    {
        std::lock_guard guard(findingsLock_);
        std::unique_ptr<SearchReportFindings>& entry = findings_[&report];
        if (!entry) entry = std::make_unique<SearchReportFindings>(report);
        findings = entry.get();
    }
    return search_.Start(*findings);
}

void DesktopViewer::StopHostSearch() { search_.Stop(); }

}  // namespace vantric::desktop
