// The host's record of one data-channel peer, from the library's allocation callback on.
// The RtcPeer itself is valid only until its free callback; the session thread may run on
// past that, so every thread reaches the RtcPeer only through WithPeer (under `lock`, while
// `alive` holds) and waits on the session's own copies of the peer's events.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "channel/channel.h"
#include "platform/sync/event.h"
#include "service/remote/peers/peer_message_queue.h"

namespace vantric::service {

// What the peer's messageQueue points at: the messages the library delivered and the data
// event (a copy of the peer's) that tells the session thread of new ones.
struct PeerInbox {
    explicit PeerInbox(int dataEvent) : data(platform::Event::CopyOf(dataEvent, false)) {}

    PeerMessageQueue queue;
    platform::Event data;
};

struct PeerSession {
    explicit PeerSession(RtcPeer* p);
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

    // true once the library ended the peer (its end event stays set for good).
    bool PeerEnded() const;

    // Runs f(peer) under `lock` while the peer is alive; false once it was freed.
    template <typename F>
    bool WithPeer(F&& f) {
        std::lock_guard guard(lock);
        if (!alive) return false;
        f(*peer);
        return true;
    }

    RtcPeer* const peer;
    const uint64_t peerId;
    const uint64_t clientId;
    // When the library made the peer; the sign-in time limit counts from here.
    const std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now();
    // The IPv4 address (network order) a LAN viewer signals from; none for other peers.
    std::optional<uint32_t> address;
    PeerInbox inbox;
    // A copy of the peer's end event, set for good once the library ended the peer (invalid
    // when it could not be made).
    platform::Event endEvent;

    // Guards alive, the peer's fields, and the sign-in state below.
    std::mutex lock;
    bool alive = true;
    bool accessDecided = false;        // accepted or refused at least once
    bool pendingConfirmation = false;  // the host's user is being asked
    bool passwordOffered = false;      // the last methods answer listed the password
    bool credentialOffered = false;    // ... and the account credential
    int wrongPasswords = 0;
    bool signedIn = false;  // accepted once: no longer bound by the sign-in limits
    bool ending = false;    // the host ended it for not signing in; it waits for the library
    // The peer's virtual cameras, taken from it when it was freed before its session ended.
    std::vector<VirtualCameraEntry> camerasLeft;

    // Set when the peer ends (its session thread stops, watchers of the peer wake).
    platform::Event ended{true, false};
    std::atomic<bool> stopping{false};
    std::thread thread;  // RemotePeerThread; started under the host's sessions lock
    bool threadStarted = false;
};

}  // namespace vantric::service
