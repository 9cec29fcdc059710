#include "tests/support/app/recording_parts.h"

#include <algorithm>

#include "base/utf16.h"

namespace vantric::test {

void RecordingEvents::RemotePartyConnected(const std::u16string& name) { Add("connected " + Utf16ToUtf8(name)); }

void RecordingEvents::ConfirmConnection(const ClientRecord& client) {
    Add("confirm " + std::to_string(client.clientId) + " " + Utf16ToUtf8(FieldText(client.name)));
}

int32_t RecordingCameras::Register(const app::VirtualCameraSpec& camera) {
    // Gives a line such as "register 5 Cam 1280x720@30" and returns whatever value the test put in
    // registerResult.
    Add("register " + std::to_string(camera.handle) + " " + Utf16ToUtf8(camera.name) + " " +
        std::to_string(camera.width) + "x" + std::to_string(camera.height) + "@" + std::to_string(camera.frameRate));
    return registerResult;
}

int32_t RecordingCameras::Unregister(uint64_t handle) {
    Add("unregister " + std::to_string(handle));
    return app::kCameraOk;
}

app::ViewerStart RecordingViewer::StartLanSession(const app::LanHostTarget& host) {
    Add("lan " + host.hostId + " " + Utf16ToUtf8(host.name));
    // The key carries the kind of target, so a LAN host and a cloud host with the same id count as
    // different sessions.
    const std::string key = "lan:" + host.hostId;
    // A second start for a key already in running_ reports AlreadyRunning; keys are never removed,
    // so that target stays refused for the life of this object.
    if (std::find(running_.begin(), running_.end(), key) != running_.end()) return app::ViewerStart::AlreadyRunning;
    running_.push_back(key);
    return app::ViewerStart::Started;
}

app::ViewerStart RecordingViewer::StartCloudSession(const app::CloudHostTarget& host) {
    Add("cloud " + host.id + " " + host.syncServer);
    const std::string key = "cloud:" + host.id;
    if (std::find(running_.begin(), running_.end(), key) != running_.end()) return app::ViewerStart::AlreadyRunning;
    running_.push_back(key);
    return app::ViewerStart::Started;
}

// Reports one LAN host and one cloud host to the report synchronously, then SearchDone, all before
// returning 0.
int RecordingViewer::StartHostSearch(app::HostSearchReport& report) {
    Add("start search");
    app::LanHostTarget lan;
    lan.hostId = "0123456789ABCDEF0123456789ABCDEF";
    lan.name = u"Büro";
    lan.protocol = 7;
    lan.address = 0x0100007F;
    report.LanHostFound(lan);
    app::CloudHostTarget cloud;
    cloud.id = "h1";
    cloud.syncServer = "sync.example";
    report.CloudHostsFound({cloud});
    report.SearchDone();
    return 0;
}

}  // namespace vantric::test
