// The bounds on peers that do not sign in: how many may wait at once (in all and from one
// address), and how long each may take.
#include <algorithm>
#include <map>
#include <vector>

#include "base/log.h"
#include "base/log_limit.h"
#include "platform/sync/wait_any.h"
#include "service/remote/peers/peer_host.h"

namespace vantric::service {
namespace {

using WaitingPeers = std::vector<std::shared_ptr<PeerSession>>;

// The one of the group that came first.
std::shared_ptr<PeerSession> Longest(const WaitingPeers& group) {
    return *std::min_element(group.begin(), group.end(),
                             [](const auto& a, const auto& b) { return a->made < b->made; });
}

}  // namespace

void PeerHost::MakeRoomForNewPeer(const PeerSession& added) {
    std::vector<std::shared_ptr<PeerSession>> sessions;
    {
        std::lock_guard guard(sessionsLock_);
        for (const auto& [id, session] : sessions_)
            if (session.get() != &added) sessions.push_back(session);
    }
    // The others that wait, by address (none: relay and cloud peers).
    std::map<std::optional<uint32_t>, WaitingPeers> waiting;
    size_t total = 0;
    for (const std::shared_ptr<PeerSession>& session : sessions) {
        {
            std::lock_guard guard(session->lock);
            if (!session->alive || session->signedIn || session->ending) continue;
        }
        if (session->PeerEnded()) continue;
        waiting[session->address].push_back(session);
        ++total;
    }
    const WaitingPeers* group = nullptr;
    if (const auto own = waiting.find(added.address);
        added.address && own != waiting.end() && own->second.size() >= kMaxWaitingPerAddress) {
        group = &own->second;
    } else if (total >= kMaxWaitingPeers) {
        for (const auto& [address, peers] : waiting) {
            const bool more = group == nullptr || peers.size() > group->size() ||
                              (peers.size() == group->size() && Longest(peers)->made < Longest(*group)->made);
            if (more) group = &peers;
        }
    }
    if (!group) return;
    const std::shared_ptr<PeerSession> victim = Longest(*group);
    {
        std::lock_guard guard(victim->lock);
        victim->ending = true;
    }
    VLOG_WARN_LIMITED("peers", "peer %llx has not signed in and makes room for a new one",
                      static_cast<unsigned long long>(victim->peerId));
    // On the library's loop thread: the disconnect is queued behind what runs now.
    context_.channel->Disconnect(victim->peerId);
}

int PeerHost::SignInWaitMs(PeerSession& session) const {
    std::lock_guard guard(session.lock);
    if (session.signedIn || session.ending) return platform::kWaitForever;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(session.made + context_.signInLimit -
                                                                   std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

void PeerHost::EndUnsignedPeer(PeerSession& session) {
    {
        std::lock_guard guard(session.lock);
        if (session.signedIn || session.ending) return;
        session.ending = true;
    }
    VLOG_INFO_LIMITED("peers", "peer %llx has not signed in within %lld ms; ending it",
                      static_cast<unsigned long long>(session.peerId),
                      static_cast<long long>(context_.signInLimit.count()));
    context_.channel->Disconnect(session.peerId);
}

}  // namespace vantric::service
