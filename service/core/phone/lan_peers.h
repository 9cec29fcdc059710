// The LAN remote-desktop viewers that said hello, shared with the data-channel callbacks
// and the peer watcher under the holder's lock. The list is bounded: a flood of hellos with
// new ids can neither grow it nor push out a viewer that signalling already uses.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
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
    static constexpr size_t kMaxPeers = 256;
    // An entry that no signalling has used expires this long after its hello.
    static constexpr uint64_t kUnusedLifetimeMs = 60000;
    // AddLanPeer's answer when every entry is in use: the new one is not added.
    static constexpr int kListFull = -2;

    // onAdded runs (under no lock) after a new entry was appended.
    explicit LanPeerHolder(std::function<void()> onAdded = {}, size_t capacity = kMaxPeers);

    // 0 added; -1 an entry with the same IPv4 address and id B exists (its port is updated);
    // kListFull. Unused entries older than kUnusedLifetimeMs (by the record's tick) go first;
    // a full list then drops its oldest unused entry.
    int AddLanPeer(const LanPeerRecord& record);
    // The last entry whose IPv4 address is address (network order); it counts as in use.
    std::optional<LanPeerRecord> FindByIpv4(uint32_t address) const;
    // The last entry whose id B is peerId; it counts as in use.
    std::optional<LanPeerRecord> FindById(uint64_t peerId) const;
    // A copy of the list, in insertion order.
    std::vector<LanPeerRecord> Snapshot() const;
    // Runs f on the list under the lock (the peer watcher removes entries this way).
    void WithList(const std::function<void(std::vector<LanPeerRecord>&)>& f);

private:
    struct AddressAndId {
        uint32_t ipv4;
        uint64_t id;
        bool operator==(const AddressAndId&) const = default;
    };
    struct AddressAndIdHash {
        size_t operator()(const AddressAndId& k) const {
            return std::hash<uint64_t>()(k.id) ^ (std::hash<uint32_t>()(k.ipv4) << 1);
        }
    };

    void Expire(uint64_t now);
    void Reindex();
    void Index(size_t position);

    const size_t capacity_;
    mutable std::mutex lock_;
    std::vector<LanPeerRecord> peers_;
    // Positions in peers_: the last entry per id B and per address, and each entry's key.
    std::unordered_map<uint64_t, size_t> lastById_;
    std::unordered_map<uint32_t, size_t> lastByIpv4_;
    std::unordered_map<AddressAndId, size_t, AddressAndIdHash> byKey_;
    // Ids B that signalling has looked up.
    mutable std::unordered_set<uint64_t> usedIds_;
    std::function<void()> onAdded_;
};

}  // namespace vantric::service
