// The host's record of one data-channel peer, from the library's allocation callback until
// its free callback. Other threads reach the RtcPeer only through this record and only
// while `alive` holds, under `lock`.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "channel/channel.h"
#include "platform/sync/event.h"
#include "service/remote/peers/peer_message_queue.h"

namespace vantric::service {

struct PeerSession {
    PeerSession(RtcPeer* p) : peer(p), peerId(p->peerId), clientId(p->clientId) {}

    RtcPeer* const peer;
    const uint64_t peerId;
    const uint64_t clientId;
    PeerMessageQueue queue;

    // Guards alive, the access bytes and name of the peer, and the sign-in state below.
    std::mutex lock;
    bool alive = true;
    bool accessDecided = false;       // accepted or refused at least once
    bool pendingConfirmation = false; // the host's user is being asked
    int wrongPasswords = 0;

    // Set when the peer ends (its session thread stops, watchers of the peer wake).
    platform::Event ended{true, false};
    std::atomic<bool> stopping{false};
    std::thread thread;  // RemotePeerThread; started and joined under the host's sessions lock
    bool threadStarted = false;
};

}  // namespace vantric::service
