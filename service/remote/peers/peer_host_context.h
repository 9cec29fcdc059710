// What the remote-desktop host takes from the rest of the service. Unset hooks and the
// do-nothing parts give the answer of a part that is not there (nothing found, nothing sent,
// failure), never success; a part is never null.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/null_object.h"
#include "common/settings/settings_record.h"
#include "service/core/helpers/helper_launcher.h"
#include "service/core/input/pad_control.h"
#include "service/core/peers/peer_channel.h"
#include "service/core/phone/lan_peer_directory.h"
#include "service/core/ports/emulator_registry.h"
#include "service/core/ports/relay_control.h"
#include "service/remote/peers/peer_streams.h"

namespace vantric {
class PipeEndpoint;
namespace platform {
class Event;
}
}  // namespace vantric

namespace vantric::service {

struct PeerHostContext {
    // The peers' data channels, through the bound data-channel library. Never null.
    PeerChannel* channel = &NullObject<PeerChannel>();
    // The service's pipe endpoint: the desktop app and the capture helper. Required.
    PipeEndpoint* pipe = nullptr;
    // A copy of the current settings.
    std::function<SettingsRecord()> readSettings;

    // --- signalling routes and the peer watcher ---------------------------------------------
    // The LAN viewers that said hello: their addresses for signalling, and their records,
    // which the peer watcher prunes.
    LanPeerDirectory* lanPeers = &NullObject<LanPeerDirectory>();
    // The relay tunnel, for the signalling of relay peers.
    RelayControl* relay = &NullObject<RelayControl>();
    // Set when a LAN peer is added; and the event the library sets when its peers change.
    platform::Event* peerListEvent = nullptr;
    platform::Event* dataChannelEvent = nullptr;
    // A peer that has not signed in this long after the library made it is ended.
    std::chrono::milliseconds signInLimit{60000};

    // --- settings and the UI program --------------------------------------------------------
    // The cloud account arrives later, through PeerHost::SetCloudAccount.
    // Stores a new host name in the settings, saves them and reports them to the UI program.
    std::function<void(const std::u16string& hostName)> saveHostName;
    // UiAppMsg::PeersInfo.
    std::function<void(std::string_view peersInfo)> sendPeersInfo;

    // --- what a peer's session drives ------------------------------------------------------
    // The virtual pads: unplugged when the last peer has gone, as the settings say. The input
    // service arrives later, through PeerHost::SetInput.
    PadControl* pads = &NullObject<PadControl>();
    PeerFileControl* files = &NullObject<PeerFileControl>();
    ScreenStreamControl* screen = &NullObject<ScreenStreamControl>();
    PeerAudioControl* audio = &NullObject<PeerAudioControl>();
    PeerCameraControl* camera = &NullObject<PeerCameraControl>();
    EmulatorRegistry* emulators = &NullObject<EmulatorRegistry>();
    // Starts QuorelPlayer in pipe mode in the desktop session (HelperLauncher's
    // LaunchMediaProjector result); unset: no projector can start.
    std::function<int(ProjectorProcess& info)> launchProjector;
};

}  // namespace vantric::service
