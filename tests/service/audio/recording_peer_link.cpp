/*
 * Records what the sound code sends so tests can inspect it. SendToPeer notes each message's peer.
 * It strips the message's first byte, which is its prefix, and feeds the rest into a
 * PacketReassembler kept for that prefix, storing each finished unit under the prefix.
 * Connection-lost callbacks are kept per peer in a multimap until they are removed or LosePeer
 * fires them. One mutex guards all state, and every query returns a copy taken under it, so tests
 * can poll from their own thread while capture threads send.
 */
#include "tests/service/audio/recording_peer_link.h"

#include <thread>

namespace vantric::test {

// An empty message is refused with -1. A peer is appended only when it differs from the last
// entry, so sends to A, A, B, A record A, B, A. A prefix seen for the first time gets a fresh
// reassembler and unit list through the maps' operator[].
int RecordingPeerLink::SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) {
    if (length < 1) return -1;
    std::lock_guard lock(lock_);
    if (peers_.empty() || peers_.back() != peerId) peers_.push_back(peerId);
    const uint8_t* unit = nullptr;
    size_t unitLength = 0;
    // The finished unit is copied into units_ at once, under the lock, before any later push to
    // the same reassembler.
    if (reassemblers_[message[0]].Push(message + 1, length - 1, unit, unitLength) == PacketReassembler::kUnitReady)
        units_[message[0]].emplace_back(unit, unit + unitLength);
    return 0;
}

void RecordingPeerLink::AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    std::lock_guard lock(lock_);
    // The multimap keeps duplicates, so registering the same callback twice makes two entries, and
    // each needs its own removal.
    callbacks_.emplace(peerId, callback);
}

// Removes only the first entry for the peer that matches the callback; an unknown peer or callback
// is ignored.
void RecordingPeerLink::RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    std::lock_guard lock(lock_);
    auto [first, last] = callbacks_.equal_range(peerId);
    for (auto it = first; it != last; ++it) {
        if (it->second == callback) {
            callbacks_.erase(it);
            return;
        }
    }
}

// Polls every 20 ms. After 20 s it returns whatever has arrived, which may be fewer than count, so
// callers check the size themselves.
std::vector<std::vector<uint8_t>> RecordingPeerLink::WaitForUnits(uint8_t prefix, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            std::lock_guard lock(lock_);
            if (units_[prefix].size() >= count || std::chrono::steady_clock::now() > deadline) return units_[prefix];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

size_t RecordingPeerLink::UnitCount(uint8_t prefix) {
    std::lock_guard lock(lock_);
    return units_[prefix].size();
}

std::vector<uint64_t> RecordingPeerLink::Peers() {
    std::lock_guard lock(lock_);
    return peers_;
}

// Callbacks are gathered and erased under the lock but run after it is released. A callback that
// calls back into this object, such as RemoveConnectionLostCallback, would otherwise deadlock on
// the non-recursive mutex.
void RecordingPeerLink::LosePeer(uint64_t peerId) {
    std::vector<RtcConnectionLostCallback> lost;
    {
        std::lock_guard lock(lock_);
        auto [first, last] = callbacks_.equal_range(peerId);
        for (auto it = first; it != last; ++it) lost.push_back(it->second);
        callbacks_.erase(peerId);
    }
    // Outside the lock, as the library calls them.
    for (RtcConnectionLostCallback callback : lost) callback(peerId);
}

size_t RecordingPeerLink::CallbackCount(uint64_t peerId) {
    std::lock_guard lock(lock_);
    return callbacks_.count(peerId);
}

}  // namespace vantric::test
