#include "service/core/phone/lan_peers.h"

#include <algorithm>

namespace vantric::service {

LanPeerHolder::LanPeerHolder(std::function<void()> onAdded, size_t capacity)
    : capacity_(capacity), onAdded_(std::move(onAdded)) {}

int LanPeerHolder::AddLanPeer(const LanPeerRecord& record) {
    {
        std::lock_guard lock(lock_);
        const auto same = byKey_.find({record.source.sin_addr.s_addr, record.idB});
        if (same != byKey_.end()) {
            peers_[same->second].source.sin_port = record.source.sin_port;
            return -1;
        }
        Expire(record.registeredTick);
        if (peers_.size() >= capacity_) return kListFull;
        peers_.push_back(record);
        Index(peers_.size() - 1);
    }
    if (onAdded_) onAdded_();
    return 0;
}

void LanPeerHolder::Expire(uint64_t now) {
    const auto unused = [&](const LanPeerRecord& r) { return !usedIds_.contains(r.idB); };
    size_t removed = std::erase_if(peers_, [&](const LanPeerRecord& r) {
        return unused(r) && now >= r.registeredTick && now - r.registeredTick >= kUnusedLifetimeMs;
    });
    if (peers_.size() >= capacity_) {
        const auto oldest = std::find_if(peers_.begin(), peers_.end(), unused);
        if (oldest != peers_.end()) {
            peers_.erase(oldest);
            ++removed;
        }
    }
    if (removed > 0) Reindex();
}

std::optional<LanPeerRecord> LanPeerHolder::FindByIpv4(uint32_t address) const {
    std::lock_guard lock(lock_);
    const auto found = lastByIpv4_.find(address);
    if (found == lastByIpv4_.end()) return std::nullopt;
    const LanPeerRecord& record = peers_[found->second];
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
    Reindex();
}

void LanPeerHolder::Index(size_t position) {
    const LanPeerRecord& r = peers_[position];
    lastById_[r.idB] = position;
    lastByIpv4_[r.source.sin_addr.s_addr] = position;
    byKey_.try_emplace({r.source.sin_addr.s_addr, r.idB}, position);
}

void LanPeerHolder::Reindex() {
    lastById_.clear();
    lastByIpv4_.clear();
    byKey_.clear();
    for (size_t i = 0; i < peers_.size(); ++i) Index(i);
    std::erase_if(usedIds_, [&](uint64_t id) { return !lastById_.contains(id); });
}

}  // namespace vantric::service
