/*
 * The module's one entry point, which builds an adapter that turns the desktop app's LAN and cloud
 * host targets into the viewer's host records. Each start is handed to the viewer's own
 * ViewerSessions, and its true or false is reported to the app as Started or AlreadyRunning.
 */
#include "app/viewer/viewer_module.h"

#include <exception>
#include <memory>

#include "app/shell/viewer_sessions.h"
#include "app/viewer/viewer_app.h"
#include "app/viewer/viewer_sessions.h"
#include "base/log.h"

namespace vantric::viewer {
namespace {

// A false start from the viewer's sessions is reported as a session already running.
app::ViewerStart StartResult(bool started) {
    return started ? app::ViewerStart::Started : app::ViewerStart::AlreadyRunning;
}

// The desktop app's targets as the viewer's host records.
class ModuleViewerSessions : public app::ViewerSessions {
public:
    ModuleViewerSessions(ViewerApp& app, std::string programFolder) : sessions_(app, std::move(programFolder)) {}

    // Each target field is copied into the matching record field; the records carry nothing else
    // from the target.
    app::ViewerStart StartLanSession(const app::LanHostTarget& host) override {
        LanHostRecord record;
        record.ipv4 = host.address;  // LAN discovery's number is the address in network order
        record.protocolVersion = host.protocol;
        record.name = host.name;
        record.hostId = host.hostId;
        return StartResult(sessions_.StartLanViewerSession(record));
    }

    app::ViewerStart StartCloudSession(const app::CloudHostTarget& host) override {
        CloudHostRecord record;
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

private:
    viewer::ViewerSessions sessions_;
};

}  // namespace
}  // namespace vantric::viewer

// Exceptions from making the sessions do not cross the C boundary: they are logged and the caller
// gets nullptr. A null programFolder is taken as an empty one.
extern "C" vantric::app::ViewerSessions* VantricCreateViewerSessions(vantric::viewer::ViewerApp& app,
                                                                     const char* programFolder) {
    try {
        return new vantric::viewer::ModuleViewerSessions(app, programFolder ? programFolder : "");
    } catch (const std::exception& e) {
        VLOG_ERROR("viewer", "the viewer sessions cannot be made: %s", e.what());
        return nullptr;
    }
}
