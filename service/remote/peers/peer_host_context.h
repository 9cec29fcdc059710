// What the remote-desktop host takes from the rest of the service. Unset hooks give the
// answer of a part that is not there (nothing found, nothing sent, failure), never success.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/peer/emulator_messages.h"
#include "common/settings/settings_record.h"
#include "libs/channel/binding/channel_binding.h"
#include "service/remote/cloud/cloud_records.h"
#include "service/remote/peers/peer_streams.h"

namespace vantric {
class PipeEndpoint;
namespace platform {
class Event;
}
}  // namespace vantric

namespace vantric::service {

using PacketSink = std::function<int(const uint8_t* packet, uint32_t length)>;

struct PeerHostContext {
    // The bound data-channel library. Required.
    const ChannelApi* channel = nullptr;
    // The service's pipe endpoint: the desktop app and the capture helper. Required.
    PipeEndpoint* pipe = nullptr;
    // A copy of the current settings.
    std::function<SettingsRecord()> readSettings;

    // --- signalling routes --------------------------------------------------------------
    // The address of the LAN viewer whose record carries this peer id (the last match).
    std::function<std::optional<sockaddr_in>(uint64_t peerId)> lanPeerAddress;
    // Sends a datagram from the phone transport's send socket.
    std::function<void(const sockaddr_in& to, std::span<const uint8_t> datagram)> sendLanDatagram;
    // The relay tunnel's send (kind data); unset while no tunnel exists.
    std::function<void(std::span<const uint8_t> bytes)> relaySend;

    // --- LAN peer list (peer watcher) -----------------------------------------------------
    std::function<size_t()> lanPeerCount;
    // Removes every LAN record that fails `keep` (given its peer id and when it was made).
    using LanRecordFilter = std::function<bool(uint64_t peerId, std::chrono::steady_clock::time_point registered)>;
    std::function<void(const LanRecordFilter& keep)> pruneLanPeers;
    // Set when a LAN peer is added; and the event the library sets when its peers change.
    platform::Event* peerListEvent = nullptr;
    platform::Event* dataChannelEvent = nullptr;

    // --- cloud account ---------------------------------------------------------------------
    std::function<AccountRecord()> accountRecord;
    std::function<ConnectionRecord()> connectionRecord;
    // CheckPeerCredential: 0 on a match.
    std::function<int32_t(int32_t userId, int32_t credentialId, std::string_view code)> checkPeerCredential;
    // CheckIn with the stored tokens; 6 and 7 mean the cloud could not be reached.
    std::function<int32_t()> checkIn;
    // Stores a new host name in the settings, saves them and reports them to the UI program.
    std::function<void(const std::u16string& hostName)> saveHostName;
    // UiAppMsg::PeersInfo.
    std::function<void(std::string_view peersInfo)> sendPeersInfo;

    // --- input devices ------------------------------------------------------------------
    // OpenInputDevices: true when it succeeded.
    std::function<bool()> openInputDevices;
    std::function<void()> unplugXboxPads;
    std::function<void()> switchOffVJoyDevices;
    std::function<void()> destroyDsuServer;

    // --- what a peer's session drives ------------------------------------------------------
    // HandleInputChannelMessage: the input message from its sub-type byte.
    std::function<void(uint64_t peerId, std::span<const uint8_t> message)> handleInput;
    // HandleFileBrowserMessage: the file message from its sub-type byte; and the end of a
    // peer (its pending incoming file is dropped).
    std::function<void(uint64_t peerId, std::span<const uint8_t> message)> handleFiles;
    std::function<void(uint64_t peerId)> filesPeerEnded;
    ScreenStreamControl* screen = nullptr;
    PeerAudioControl* audio = nullptr;
    PeerCameraControl* camera = nullptr;
    // The emulator registry: nullopt when it cannot be read.
    std::function<std::optional<std::vector<EmulatorListEntry>>()> loadEmulators;
    std::function<std::vector<std::u16string>(const std::u16string& exePath)> listRoms;
    // true when the emulator behind that EXE path was started with the ROM. Called only for
    // a listed emulator and one of the ROMs listRoms gives for it.
    std::function<bool(const std::u16string& exePath, const std::u16string& romName)> launchEmulator;
    // Cuts a unit into media packets (sequence numbers from 0) and hands each to the sink.
    std::function<void(std::span<const uint8_t> unit, const PacketSink& sink)> fragmentUnit;
};

}  // namespace vantric::service
