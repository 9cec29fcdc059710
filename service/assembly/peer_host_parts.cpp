/*
 * Builds the remote-desktop host's context from the service runtime. Its fields point into the
 * runtime, and its callbacks capture the runtime by reference, so the runtime must outlive the
 * context. A host-name change is written into the settings record, saved and serialized under the
 * settings lock. The serialized blob is then sent to the UI after the lock is released.
 */
#include "service/assembly/peer_host_parts.h"

#include <array>
#include <chrono>

#include "base/log.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/settings/settings_blob.h"
#include "common/settings/settings_store.h"
#include "service/core/host/service_runtime.h"

namespace vantric::service {
namespace {

void SaveHostName(ServiceRuntime& rt, const std::u16string& hostName) {
    std::vector<uint8_t> blob(kSettingsBlobBufferSize);
    uint32_t length;
    {
        std::lock_guard guard(rt.settings.lock);
        CopyToField(rt.settings.record.core.szHostName, hostName);
        if (SaveSettings(rt.settings.record) != 1) VLOG_ERROR("assembly", "the new host name was not saved");
        length = SerializeSettings(rt.settings.record, blob);
    }
    // A zero serialized length skips the UI message, and a failed save is only logged, so the UI
    // is still told.
    if (length != 0) rt.ui->SendSettingsChanged(std::span(blob.data(), length));
}

}  // namespace

PeerHostContext MakePeerHostContext(ServiceRuntime& rt, PeerChannel& channel, ScreenStreamControl* screen,
                                    PeerAudioControl* audio) {
    PeerHostContext c;
    c.channel = &channel;
    c.pipe = rt.pipe.get();
    c.readSettings = [&rt] { return rt.settings.Copy(); };
    c.launchProjector = [&rt](ProjectorProcess& info) {
        // Without a launcher the projector is reported as not started, with 0.
        return rt.launcher ? rt.launcher->LaunchMediaProjector({"pipe"}, info) : 0;
    };

    // LAN signalling leaves from the phone transport's send socket to the viewer that said
    // hello; the phone link keeps the viewers.
    c.lanPeers = rt.phone.get();
    c.peerListEvent = &rt.peerListEvent;
    c.dataChannelEvent = &rt.dataChannelEvent;

    c.signInLimit = std::chrono::milliseconds(RuntimeConfig::Get().peerSignInLimitMs);

    c.saveHostName = [&rt](const std::u16string& hostName) { SaveHostName(rt, hostName); };
    c.sendPeersInfo = [&rt](std::string_view text) { rt.ui->SendPeersInfo(text); };
    c.screen = screen;
    c.audio = audio;
    return c;
}

}  // namespace vantric::service
