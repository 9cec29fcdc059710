#include "service/core/phone/lan_peers.h"

namespace vantric::service {

LanPeerHolder::LanPeerHolder(std::function<void()> onAdded) : onAdded_(std::move(onAdded)) {}

int LanPeerHolder::AddLanPeer(const LanPeerRecord& record) {
    {
        std::lock_guard lock(lock_);
        for (auto& p : peers_) {
            if (p.source.sin_addr.s_addr == record.source.sin_addr.s_addr && p.idB == record.idB) {
                p.source.sin_port = record.source.sin_port;
                return -1;
            }
        }
        peers_.push_back(record);
    }
    if (onAdded_) onAdded_();
    return 0;
}

std::optional<LanPeerRecord> LanPeerHolder::FindByIpv4(uint32_t address) const {
    std::lock_guard lock(lock_);
    for (auto it = peers_.rbegin(); it != peers_.rend(); ++it) {
        if (it->source.sin_addr.s_addr == address) return *it;
    }
    return std::nullopt;
}

std::vector<LanPeerRecord> LanPeerHolder::Snapshot() const {
    std::lock_guard lock(lock_);
    return peers_;
}

void LanPeerHolder::WithList(const std::function<void(std::vector<LanPeerRecord>&)>& f) {
    std::lock_guard lock(lock_);
    f(peers_);
}

}  // namespace vantric::service
