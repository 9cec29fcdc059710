/*
 * Viewer sessions come from a module loaded on first use under `moduleLock_`, and LAN and cloud
 * starts are passed to them; when the module, its entry or the sessions cannot be had, the start
 * answers `Unavailable` and `moduleUnavailable_` gets the expected library path. Host searches run
 * here instead: each requester gets one findings adapter, keyed by its report's address and kept
 * for the process's life, and the single `search_` reports into it.
 */
#include "app/desktop/desktop_viewer.h"

#include "app/shell/language_file.h"
#include "app/shell/ui_app_sender.h"
#include "app/viewer/viewer_module.h"
#include "base/log.h"
#include "base/utf16.h"

namespace vantric::desktop {

// The viewer app's lookups go UTF-8 key to UTF-16, through `texts`, and back to UTF-8; `texts` is
// held by reference.
DesktopViewer::DesktopViewer(PipeEndpoint& pipe, bool chinese, const app::LanguageText& texts,
                             std::string programFolder, app::UiAppSender& ui,
                             std::function<void(const std::string&)> moduleUnavailable)
    : app_(pipe, chinese, [&texts](std::string_view key) { return Utf16ToUtf8(texts.Lookup(Utf8ToUtf16(key))); }),
      programFolder_(std::move(programFolder)),
      moduleUnavailable_(std::move(moduleUnavailable)),
      search_(app_, [&ui] { ui.Send(UiAppMsg::HostSearchDone); }) {}

app::ViewerSessions* DesktopViewer::Sessions() {
    {
        std::lock_guard guard(moduleLock_);
        // Once made, the sessions are returned at once on every later call.
        if (sessions_) return sessions_.get();
        // A failed load leaves `module_` null, so each later call tries again; a loaded module
        // whose entry is missing is kept, and only the creation is retried.
        if (!module_) module_ = platform::LoadLibraryFromFolder(programFolder_, viewer::kViewerModuleName);
        if (module_) {
            if (auto* create = module_->Export<viewer::CreateViewerSessions>(viewer::kViewerModuleEntry))
                sessions_.reset(create(app_, programFolder_.c_str()));
            if (sessions_) return sessions_.get();
        }
    }
    // The lock is already released here, so `moduleUnavailable_` runs outside it on the calling
    // thread.
    const std::string path = programFolder_ + "/lib" + viewer::kViewerModuleName + ".so";
    VLOG_ERROR("viewer", "no viewer session: the viewer module %s cannot be loaded", path.c_str());
    if (moduleUnavailable_) moduleUnavailable_(path);
    return nullptr;
}

app::ViewerStart DesktopViewer::StartLanSession(const app::LanHostTarget& host) {
    app::ViewerSessions* sessions = Sessions();
    return sessions ? sessions->StartLanSession(host) : app::ViewerStart::Unavailable;
}

app::ViewerStart DesktopViewer::StartCloudSession(const app::CloudHostTarget& host) {
    app::ViewerSessions* sessions = Sessions();
    return sessions ? sessions->StartCloudSession(host) : app::ViewerStart::Unavailable;
}

int DesktopViewer::StartHostSearch(app::HostSearchReport& report) {
    SearchReportFindings* findings;
    {
        std::lock_guard guard(findingsLock_);
        // A new report gets an empty entry here, filled on the next line; the adapter's address
        // stays fixed as the map grows.
        std::unique_ptr<SearchReportFindings>& entry = findings_[&report];
        if (!entry) entry = std::make_unique<SearchReportFindings>(report);
        findings = entry.get();
    }
    // `Start` runs outside `findingsLock_`.
    return search_.Start(*findings);
}

void DesktopViewer::StopHostSearch() { search_.Stop(); }

}  // namespace vantric::desktop
