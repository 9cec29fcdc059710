#include "service/assembly/peer_host_parts.h"

#include <algorithm>
#include <array>

#include "base/log.h"
#include "base/utf16.h"
#include "common/settings/settings_blob.h"
#include "common/settings/settings_store.h"
#include "service/core/host/service_runtime.h"
#include "service/core/phone/lan_peers.h"
#include "service/core/phone/wifi_network_udp.h"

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
    if (length != 0) rt.ui->SendSettingsChanged(std::span(blob.data(), length));
}

}  // namespace

PeerHostContext MakePeerHostContext(ServiceRuntime& rt, ScreenStreamControl* screen, PeerAudioControl* audio) {
    PeerHostContext c;
    c.channel = &rt.channel->api;
    c.pipe = rt.pipe.get();
    c.readSettings = [&rt] { return rt.settings.Copy(); };

    // LAN signalling leaves from the phone transport's send socket to the viewer that said
    // hello; the holder keeps the viewers.
    PhoneLink* phone = rt.phone.get();
    c.lanPeerAddress = [phone](uint64_t peerId) -> std::optional<sockaddr_in> {
        LanPeerHolder* holder = phone->lanPeers();
        if (!holder) return std::nullopt;
        const std::optional<LanPeerRecord> peer = holder->FindById(peerId);
        if (!peer) return std::nullopt;
        return peer->source;
    };
    c.sendLanDatagram = [phone](const sockaddr_in& to, std::span<const uint8_t> datagram) {
        CWifiNetwork_UDP* udp = phone->phoneUdp();
        if (!udp || udp->SendTo(to, datagram.data(), static_cast<uint32_t>(datagram.size())) < 0)
            VLOG_WARN("assembly", "a signalling datagram to a LAN viewer was not sent");
    };
    c.lanPeerCount = [phone] {
        size_t count = 0;
        if (LanPeerHolder* holder = phone->lanPeers())
            holder->WithList([&](std::vector<LanPeerRecord>& list) { count = list.size(); });
        return count;
    };
    // Records carry the steady-clock millisecond tick of the hello that made them.
    c.pruneLanPeers = [phone](const PeerHostContext::LanRecordFilter& keep) {
        if (LanPeerHolder* holder = phone->lanPeers())
            holder->WithList([&](std::vector<LanPeerRecord>& list) {
                std::erase_if(list, [&](const LanPeerRecord& r) {
                    const std::chrono::steady_clock::time_point registered{std::chrono::milliseconds(r.registeredTick)};
                    return !keep(r.idB, registered);
                });
            });
    };
    c.peerListEvent = &rt.peerListEvent;
    c.dataChannelEvent = &rt.dataChannelEvent;

    c.saveHostName = [&rt](const std::u16string& hostName) { SaveHostName(rt, hostName); };
    c.sendPeersInfo = [&rt](std::string_view text) { rt.ui->SendPeersInfo(text); };
    c.screen = screen;
    c.audio = audio;
    return c;
}

}  // namespace vantric::service
