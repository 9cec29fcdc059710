// The LAN remote-desktop viewers that said hello, shared with the data-channel callbacks
// and the peer watcher under the holder's lock. The list is bounded: a flood of hellos with
// new ids can neither grow it nor push out a viewer that signalling already uses.
// Each viewer is its source address and port with its client id (id A): several viewers on
// one machine share the client id and the address, and each still has a signalling session
// of its own. Id B is the viewer's peer id, unique in the list: the hello's when no other
// entry has it, else one the holder makes.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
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

    // 0 added; -1 an entry with the same address, port and id A exists (nothing changes);
    // kListFull. Unused entries older than kUnusedLifetimeMs (by the record's tick) go first;
    // a full list then drops its oldest unused entry. The added entry's id B is the
    // record's unless another entry has it.
    int AddLanPeer(const LanPeerRecord& record);
    // The entry of that source address and port; it counts as in use.
    std::optional<LanPeerRecord> FindBySource(const sockaddr_in& source) const;
    // The last entry whose id B is peerId; it counts as in use.
    std::optional<LanPeerRecord> FindById(uint64_t peerId) const;
    // A copy of the list, in insertion order.
    std::vector<LanPeerRecord> Snapshot() const;
    // Runs f on the list under the lock (the peer watcher removes entries this way).
    void WithList(const std::function<void(std::vector<LanPeerRecord>&)>& f);

private:
    // An IPv4 address and port in network order, as one number.
    static uint64_t SourceKey(const sockaddr_in& source);
    struct SourceAndId {
        uint64_t source;
        uint64_t id;
        bool operator==(const SourceAndId&) const = default;
    };
    struct SourceAndIdHash {
        size_t operator()(const SourceAndId& k) const {
            return std::hash<uint64_t>()(k.id) ^ (std::hash<uint64_t>()(k.source) << 1);
        }
    };

    void Expire(uint64_t now);
    void Reindex();
    void Index(size_t position);
    // A LAN peer id no entry has.
    uint64_t UnusedPeerIdLocked();

    const size_t capacity_;
    mutable std::mutex lock_;
    std::vector<LanPeerRecord> peers_;
    // Positions in peers_: the last entry per id B and per source, and each entry's key.
    std::unordered_map<uint64_t, size_t> lastById_;
    std::unordered_map<uint64_t, size_t> lastBySource_;
    std::unordered_map<SourceAndId, size_t, SourceAndIdHash> byKey_;
    std::mt19937_64 random_{std::random_device{}()};  // under lock_: made ids B
    // Ids B that signalling has looked up.
    mutable std::unordered_set<uint64_t> usedIds_;
    std::function<void()> onAdded_;
};

}  // namespace vantric::service
