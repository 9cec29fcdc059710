/*
 * Builds the virtual pads, whose settings come from the runtime's locked record and whose rumble
 * routes go through the runtime, and builds the answer path to phones. It also implements
 * PadsBridge, which holds atomic pointers to the pads and the peer channel. Phone and peer reports
 * and setup commands go through Pads(), which drops them until SetPads has run. Gamepad-setup
 * answers return to a phone by the phone answer and to a peer on its channel.
 */
#include "service/assembly/pad_parts.h"

#include <vector>

#include "base/log.h"
#include "base/runtime_config.h"
#include "common/settings/settings_blob.h"
#include "common/settings/settings_store.h"
#include "platform/process/exe_path.h"
#include "service/core/host/service_runtime.h"
#include "service/core/input/input_service.h"
#include "service/core/phone/lan_peers.h"
#include "service/core/phone/network.h"
#include "service/core/phone/phone_link.h"
#include "service/core/phone/wifi_network_udp.h"

namespace vantric::service {
namespace {

constexpr char kDriverTool[] = "drvcheck64";

// The three flags are written, saved and serialized under the settings lock, so the blob sent to
// the UI matches what was saved. The send happens after the lock is released.
void SaveUnplugSettings(ServiceRuntime& rt, const UnplugSettings& values) {
    std::vector<uint8_t> blob(kSettingsBlobBufferSize);
    uint32_t length;
    {
        std::lock_guard guard(rt.settings.lock);
        SettingsCore& core = rt.settings.record.core;
        core.bUnplugXboxWhenDisconnect = values[0];
        core.bUnplugDinputWhenDisconnect = values[1];
        core.bUnplugDSUWhenDisconnect = values[2];
        // A failed save is only logged; the changed flags stay in memory and are still sent to the
        // UI.
        if (SaveSettings(rt.settings.record) != 1) VLOG_ERROR("assembly", "the unplug settings were not saved");
        length = SerializeSettings(rt.settings.record, blob);
    }
    // A serialized length of 0 sends nothing, as does a missing UI messenger.
    if (length != 0 && rt.ui) rt.ui->SendSettingsChanged(std::span(blob.data(), length));
}

RumbleRoutes MakeRumbleRoutes(ServiceRuntime& rt, const std::atomic<InputService*>& input) {
    RumbleRoutes routes;
    // Counts as bound only when the channel exists and its send export is present.
    routes.channelBound = [&rt] { return rt.channel && rt.channel->api.sendToDataChannel != nullptr; };
    // Reads the input service at each call; before it exists the last peer is 0.
    routes.lastInputPeer = [&input] {
        const InputService* service = input.load();
        return service ? service->LastInputPeer() : uint64_t{0};
    };
    routes.sendToPeer = [&rt](uint64_t peerId, std::span<const uint8_t> message) {
        rt.channel->api.sendToDataChannel(peerId, message.data(), static_cast<uint32_t>(message.size()));
    };
    // Returns without sending unless the phone link, its LAN peer list and its LAN UDP transport
    // all exist. Each peer in one snapshot of the list gets the same datagram.
    routes.sendToLanPeers = [&rt](std::span<const uint8_t> datagram) {
        if (!rt.phone || !rt.phone->lanPeers() || !rt.phone->lanPeerUdp()) return;
        for (const LanPeerRecord& peer : rt.phone->lanPeers()->Snapshot())
            rt.phone->lanPeerUdp()->SendTo(peer.source, datagram.data(), static_cast<uint32_t>(datagram.size()));
    };
    return routes;
}

}  // namespace

std::unique_ptr<VirtualPads> MakeVirtualPads(ServiceRuntime& rt, const platform::Store& store,
                                             const std::atomic<InputService*>& input) {
    const RuntimeConfig& config = RuntimeConfig::Get();
    VirtualPadsConfig pads;
    pads.store = store;
    // The tool is looked for beside the service's executable.
    pads.toolPath = platform::ExeDir() + "/" + kDriverTool;
    pads.dsuAddress = config.bindAddress;
    pads.dsuPort = config.ports.dsu;
    pads.rumble = MakeRumbleRoutes(rt, input);
    // Index 0 is Xbox, 1 is DInput and 2 is DSU, the same order SaveUnplugSettings reads them back
    // in.
    pads.readUnplugSettings = [&rt] {
        const SettingsCore core = rt.settings.Copy().core;
        return UnplugSettings{static_cast<uint8_t>(core.bUnplugXboxWhenDisconnect),
                              static_cast<uint8_t>(core.bUnplugDinputWhenDisconnect),
                              static_cast<uint8_t>(core.bUnplugDSUWhenDisconnect)};
    };
    pads.saveUnplugSettings = [&rt](const UnplugSettings& values) { SaveUnplugSettings(rt, values); };
    return std::make_unique<VirtualPads>(std::move(pads));
}

PhoneAnswer MakePhoneAnswer(ServiceRuntime& rt) {
    // Captures the runtime by reference and reads the phone link at each call.
    return [&rt](const platform::Ipv4Address* source, std::span<const uint8_t> answer) {
        PhoneLink* phone = rt.phone.get();
        if (!phone) return;
        const auto length = static_cast<uint32_t>(answer.size());
        // sent stays -1 when the chosen transport is missing, so a missing transport is logged the
        // same way as a failed send.
        int sent = -1;
        // A non-null source means the command came over UDP and the answer goes back to that
        // address. A null source means Bluetooth.
        if (source) {
            if (CWifiNetwork_UDP* udp = phone->phoneUdp()) sent = udp->SendTo(*source, answer.data(), length);
        } else if (CNetwork* bluetooth = phone->bluetoothTransport()) {
            sent = bluetooth->Send(answer.data(), length);
        }
        if (sent < 0) VLOG_WARN("assembly", "a gamepad-setup answer was not sent to the phone");
    };
}

void PadsBridge::SetPads(VirtualPads* pads, PeerChannel* peers) {
    // The peer channel is stored before the pads. A thread that sees the pads in PeerGamepadSetup
    // then also sees the peer channel.
    peers_.store(peers);
    pads_.store(pads);
}

VirtualPads* PadsBridge::Pads() const {
    VirtualPads* pads = pads_.load();
    // Every report or setup command that arrives before SetPads is dropped here with a debug log.
    if (!pads) VLOG_DEBUG("assembly", "pad message before the pads exist; dropped");
    return pads;
}

// This and the next two read pads_ directly, so before SetPads they do nothing and log nothing.
void PadsBridge::SwitchOffVJoyDevices() {
    if (VirtualPads* pads = pads_.load()) pads->vjoy().ConfigureVJoyDevices(0);
}

void PadsBridge::UnplugXboxPads() {
    if (VirtualPads* pads = pads_.load()) pads->xbox().UnplugAllXboxPads();
}

void PadsBridge::DestroyDsuServer() {
    if (VirtualPads* pads = pads_.load()) pads->dsu().DestroyDsuServer();
}

// The peer id is ignored: a peer's report takes the same path as a phone's.
void PadsBridge::PeerXboxPadReport(uint64_t, std::span<const uint8_t> report) { PhoneXboxPadReport(report); }

void PadsBridge::PeerVJoyPadReport(uint64_t, std::span<const uint8_t> report) { PhoneVJoyPadReport(report); }

// The answer is prefixed with the input category byte. For example, a 3-byte answer goes out as a
// 4-byte message to the peer that sent the command.
void PadsBridge::PeerGamepadSetup(uint64_t peerId, std::span<const uint8_t> command) {
    VirtualPads* pads = Pads();
    if (!pads) return;
    const std::optional<std::vector<uint8_t>> answer = pads->HandleGamepadSetup(command);
    PeerChannel* peers = peers_.load();
    // No answer, or no peer channel yet, means nothing is sent back.
    if (!answer || !peers) return;
    std::vector<uint8_t> message = {kInputReplyCategory};
    message.insert(message.end(), answer->begin(), answer->end());
    peers->Send(peerId, message);
}

void PadsBridge::PeerDsuPadReport(uint64_t, std::span<const uint8_t> report) { PhoneDsuPadReport(report); }

void PadsBridge::PhoneXboxPadReport(std::span<const uint8_t> report) {
    if (VirtualPads* pads = Pads()) pads->xbox().SendXboxPadReport(report);
}

void PadsBridge::PhoneVJoyPadReport(std::span<const uint8_t> report) {
    if (VirtualPads* pads = Pads()) pads->vjoy().SendVJoyPadReport(report);
}

void PadsBridge::ConfigureVJoyDevices(int count) {
    if (VirtualPads* pads = Pads()) pads->vjoy().ConfigureVJoyDevices(count);
}

void PadsBridge::PhoneGamepadSetup(std::span<const uint8_t> command, const platform::Ipv4Address* source) {
    VirtualPads* pads = Pads();
    if (!pads) return;
    const std::optional<std::vector<uint8_t>> answer = pads->HandleGamepadSetup(command);
    // Without a phone answer set, the answer is dropped after the command has still been applied.
    if (answer && phoneAnswer_) phoneAnswer_(source, *answer);
}

void PadsBridge::PhoneDsuPadReport(std::span<const uint8_t> report) {
    if (VirtualPads* pads = Pads()) pads->dsu().PushPadReport(report);
}

}  // namespace vantric::service
