// The LAN remote-desktop viewers that said hello, shared with the data-channel callbacks
// and the peer watcher under the holder's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/net/ipv4.h"
#include "service/core/phone/phone_protocol.h"

namespace vantric::service {

struct LanPeerRecord {
    uint32_t reserved = 0;
    int32_t oldPeer = 0;  // 1 when the app version compares <= "7.3.3" as text
    platform::Ipv4Address source{};
    TransportKind kind = TransportKind::UdpPerSender;
    uint64_t idA = 0;
    uint64_t idB = 0;
    char16_t name[256] = {};
    char appVersion[256] = {};
    char platformName[256] = {};
    uint64_t registeredTick = 0;
};

class LanPeerHolder {
public:
    // onAdded runs (under no lock) after a new entry was appended.
    explicit LanPeerHolder(std::function<void()> onAdded = {});

    // 0 added; -1 an entry with the same IPv4 address and id B exists (its port is updated).
    int AddLanPeer(const LanPeerRecord& record);
    // The last entry whose IPv4 address is address (network order).
    std::optional<LanPeerRecord> FindByIpv4(uint32_t address) const;
    // A copy of the list, in insertion order.
    std::vector<LanPeerRecord> Snapshot() const;
    // Runs f on the list under the lock (the peer watcher removes entries this way).
    void WithList(const std::function<void(std::vector<LanPeerRecord>&)>& f);

private:
    mutable std::mutex lock_;
    std::vector<LanPeerRecord> peers_;
    std::function<void()> onAdded_;
};

}  // namespace vantric::service
