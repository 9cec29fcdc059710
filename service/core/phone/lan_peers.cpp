/*
 * Keeps the viewer list together with three maps of positions into it. Any removal rebuilds all
 * three maps through Reindex, which also forgets the use marks of ids that have left the list.
 * Lookups by source or by id mark the id as used, which protects its entry from expiry and from
 * being pushed out of a full list.
 */
#include "service/core/phone/lan_peers.h"

#include <algorithm>

#include "common/peer/peer_protocol.h"

namespace vantric::service {

LanPeerHolder::LanPeerHolder(std::function<void()> onAdded, size_t capacity)
    : capacity_(capacity), onAdded_(std::move(onAdded)) {}

uint64_t LanPeerHolder::SourceKey(const sockaddr_in& source) {
    // The address sits in the bits above the 16-bit port, both in network order, so each address
    // and port pair gives a distinct key.
    return (uint64_t{source.sin_addr.s_addr} << 16) | source.sin_port;
}

int LanPeerHolder::AddLanPeer(const LanPeerRecord& record) {
    {
        std::lock_guard lock(lock_);
        // The duplicate check runs before expiry, so a repeated hello never removes anything.
        if (byKey_.contains({SourceKey(record.source), record.idA})) return -1;
        Expire(record.registeredTick);
        // After expiry the list can still be full only when every entry is in use; the new record
        // is then refused.
        if (peers_.size() >= capacity_) return kListFull;
        peers_.push_back(record);
        // Another viewer of the same machine (or one that took the id) has this peer id: the
        // library keeps one peer per id, so this viewer gets an id of its own.
        if (lastById_.contains(record.idB)) peers_.back().idB = UnusedPeerIdLocked();
        Index(peers_.size() - 1);
    }
    if (onAdded_) onAdded_();
    return 0;
}

void LanPeerHolder::Expire(uint64_t now) {
    const auto unused = [&](const LanPeerRecord& r) { return !usedIds_.contains(r.idB); };
    size_t removed = std::erase_if(peers_, [&](const LanPeerRecord& r) {
        // now >= tick keeps the unsigned subtraction from wrapping when a record is newer than
        // now. For example, tick 1000 and now 61000 give 60000, and an unused entry of that age
        // expires.
        return unused(r) && now >= r.registeredTick && now - r.registeredTick >= kUnusedLifetimeMs;
    });
    // At most one more entry goes: the first unused one in insertion order, which is the oldest.
    if (peers_.size() >= capacity_) {
        const auto oldest = std::find_if(peers_.begin(), peers_.end(), unused);
        if (oldest != peers_.end()) {
            peers_.erase(oldest);
            ++removed;
        }
    }
    if (removed > 0) Reindex();
}

uint64_t LanPeerHolder::UnusedPeerIdLocked() {
    for (;;) {
        const uint64_t id = random_();
        // Draws until the id is nonzero, of the LAN kind and not held by any entry. The caller
        // must hold the lock, because random_ and lastById_ are shared.
        if (id != 0 && PeerKindOf(id) == PeerKind::Lan && !lastById_.contains(id)) return id;
    }
}

std::optional<LanPeerRecord> LanPeerHolder::FindBySource(const sockaddr_in& source) const {
    std::lock_guard lock(lock_);
    const auto found = lastBySource_.find(SourceKey(source));
    if (found == lastBySource_.end()) return std::nullopt;
    const LanPeerRecord& record = peers_[found->second];
    // usedIds_ is mutable so that these const lookups can still mark an id as used.
    usedIds_.insert(record.idB);
    return record;
}

std::optional<LanPeerRecord> LanPeerHolder::FindById(uint64_t peerId) const {
    std::lock_guard lock(lock_);
    const auto found = lastById_.find(peerId);
    if (found == lastById_.end()) return std::nullopt;
    usedIds_.insert(peerId);
    return peers_[found->second];
}

std::vector<LanPeerRecord> LanPeerHolder::Snapshot() const {
    std::lock_guard lock(lock_);
    return peers_;
}

void LanPeerHolder::WithList(const std::function<void(std::vector<LanPeerRecord>&)>& f) {
    std::lock_guard lock(lock_);
    f(peers_);
    // The maps are rebuilt after f because f may remove or reorder entries, which would leave
    // stored positions pointing at the wrong entries.
    Reindex();
}

void LanPeerHolder::Index(size_t position) {
    const LanPeerRecord& r = peers_[position];
    // A later position overwrites an earlier one, so these two maps keep the last entry, while
    // try_emplace keeps the first entry for each source and id A pair.
    lastById_[r.idB] = position;
    lastBySource_[SourceKey(r.source)] = position;
    byKey_.try_emplace({SourceKey(r.source), r.idA}, position);
}

void LanPeerHolder::Reindex() {
    lastById_.clear();
    lastBySource_.clear();
    byKey_.clear();
    for (size_t i = 0; i < peers_.size(); ++i) Index(i);
    // Use marks of ids that no entry holds any more are dropped.
    std::erase_if(usedIds_, [&](uint64_t id) { return !lastById_.contains(id); });
}

}  // namespace vantric::service
