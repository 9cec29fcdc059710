/*
 * Implements the recording data channel. Send appends to one list under a mutex and wakes the
 * condition variable, and every query copies from that list under the same mutex. The wait methods
 * block on the condition variable with a predicate, so they return once a matching send arrives or
 * the timeout passes. Units are reassembled lazily: each call handles only the messages appended
 * since the previous call, feeding each message after its first byte to the reassembler kept for
 * that byte. Lost-peer callbacks are kept in a multimap by peer and called outside the lock by
 * LosePeer.
 */
#include "tests/support/peer/recording_peer_channel.h"

#include <algorithm>
#include <thread>

namespace vantric::test {

int RecordingPeerChannel::Send(uint64_t peerId, std::span<const uint8_t> message) {
    // Empty messages return -1 and are not recorded, which lets the filters below read m[0] of
    // every recorded message.
    if (message.empty()) return -1;
    std::lock_guard guard(lock_);
    sent_.emplace_back(peerId, Message(message.begin(), message.end()));
    arrived_.notify_all();
    return 0;
}

void RecordingPeerChannel::AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    std::lock_guard guard(lock_);
    // Duplicates are kept: registering the same callback twice adds two entries, and each removal
    // drops one.
    callbacks_.emplace(peerId, callback);
    watched_.push_back(peerId);
}

void RecordingPeerChannel::RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    std::lock_guard guard(lock_);
    // Every removal request is logged, even one that matches no callback.
    unwatched_.push_back(peerId);
    for (auto [it, last] = callbacks_.equal_range(peerId); it != last; ++it) {
        // Only the first equal entry is erased, and returning at once avoids using the iterator
        // after erase.
        if (it->second == callback) {
            callbacks_.erase(it);
            return;
        }
    }
}

std::vector<std::pair<uint64_t, RecordingPeerChannel::Message>> RecordingPeerChannel::Sent() {
    std::lock_guard guard(lock_);
    return sent_;
}

// Callers hold lock_; the filter sees each peer and message in send order.
std::vector<RecordingPeerChannel::Message> RecordingPeerChannel::MessagesLocked(const Wanted& wanted) const {
    std::vector<Message> out;
    for (const auto& [peer, message] : sent_)
        if (wanted(peer, message)) out.push_back(message);
    return out;
}

size_t RecordingPeerChannel::CountLocked(const Wanted& wanted) const {
    return static_cast<size_t>(
        std::count_if(sent_.begin(), sent_.end(), [&](const auto& sent) { return wanted(sent.first, sent.second); }));
}

std::vector<RecordingPeerChannel::Message> RecordingPeerChannel::Messages() {
    std::lock_guard guard(lock_);
    return MessagesLocked([](uint64_t, const Message&) { return true; });
}

std::vector<RecordingPeerChannel::Message> RecordingPeerChannel::Messages(uint8_t prefix) {
    std::lock_guard guard(lock_);
    return MessagesLocked([prefix](uint64_t, const Message& m) { return m[0] == prefix; });
}

std::vector<RecordingPeerChannel::Message> RecordingPeerChannel::MessagesOf(uint64_t peerId) {
    std::lock_guard guard(lock_);
    return MessagesLocked([peerId](uint64_t peer, const Message&) { return peer == peerId; });
}

std::vector<uint64_t> RecordingPeerChannel::Peers() {
    std::lock_guard guard(lock_);
    std::vector<uint64_t> peers;
    for (const auto& [peer, message] : sent_)
        if (std::find(peers.begin(), peers.end(), peer) == peers.end()) peers.push_back(peer);
    return peers;
}

void RecordingPeerChannel::Clear() {
    std::lock_guard guard(lock_);
    sent_.clear();
    // The reassembly cursor is reset together with the reassemblers and units. This keeps
    // ReassembleLocked from indexing past the emptied list and starts every prefix's reassembly
    // fresh.
    reassembled_ = 0;
    reassemblers_.clear();
    units_.clear();
}

bool RecordingPeerChannel::WaitBufferedAtMost(uint64_t peerId, uint64_t threshold, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        std::lock_guard guard(lock_);
        // The waiter count is raised under the lock and then announced, so that
        // WaitForDrainWaiter, blocked on the same condition variable, sees a sender waiting.
        ++drainWaiters_;
    }
    arrived_.notify_all();
    bool drained = false;
    // This loop polls because `buffered` is an atomic the test writes directly, with no
    // notification. The amount is checked before the deadline, so even a zero timeout reports the
    // current state.
    for (;;) {
        drained = BufferedAmount(peerId) <= threshold;
        if (drained || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard guard(lock_);
    --drainWaiters_;
    return drained;
}

bool RecordingPeerChannel::WaitForDrainWaiter(std::chrono::milliseconds timeout) {
    return WaitUntil(timeout, [&] { return drainWaiters_ > 0; });
}

bool RecordingPeerChannel::WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    std::unique_lock guard(lock_);
    // wait_for with a predicate first checks `done` under the lock and returns the predicate's
    // final value, so a condition already met returns true at once.
    return arrived_.wait_for(guard, timeout, done);
}

std::vector<RecordingPeerChannel::Message> RecordingPeerChannel::WaitMessages(size_t count,
                                                                              std::chrono::milliseconds timeout) {
    // The wait result is dropped: after a timeout the caller gets whatever has arrived, which may
    // be fewer than `count`.
    WaitUntil(timeout, [&] { return sent_.size() >= count; });
    return Messages();
}

bool RecordingPeerChannel::WaitForMessages(uint8_t prefix, size_t count, std::chrono::milliseconds timeout) {
    const Wanted ofPrefix = [prefix](uint64_t, const Message& m) { return m[0] == prefix; };
    return WaitUntil(timeout, [&] { return CountLocked(ofPrefix) >= count; });
}

bool RecordingPeerChannel::WaitForMessagesOf(uint64_t peerId, size_t count, std::chrono::milliseconds timeout) {
    const Wanted ofPeer = [peerId](uint64_t peer, const Message&) { return peer == peerId; };
    return WaitUntil(timeout, [&] { return CountLocked(ofPeer) >= count; });
}

void RecordingPeerChannel::ReassembleLocked() {
    // reassembled_ indexes the first message not yet fed. After 3 sends and one call it is 3, and
    // after a fourth send the next call processes only index 3.
    for (; reassembled_ < sent_.size(); ++reassembled_) {
        const Message& message = sent_[reassembled_].second;
        const uint8_t* unit = nullptr;
        size_t unitLength = 0;
        // operator[] creates a reassembler the first time a prefix appears. When Push reports
        // kUnitReady, the unit's bytes are copied here, before the next Push.
        if (reassemblers_[message[0]].Push(message.data() + 1, message.size() - 1, unit, unitLength) ==
            PacketReassembler::kUnitReady)
            units_[message[0]].emplace_back(unit, unit + unitLength);
    }
}

std::vector<RecordingPeerChannel::Message> RecordingPeerChannel::Units(uint8_t prefix) {
    std::lock_guard guard(lock_);
    ReassembleLocked();
    // operator[] adds an empty entry for an unseen prefix, so asking for it returns an empty list.
    return units_[prefix];
}

std::vector<RecordingPeerChannel::Message> RecordingPeerChannel::WaitForUnits(uint8_t prefix, size_t count,
                                                                              std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // Reassembly runs inside the predicate, so each wake-up from Send processes the new messages
    // before the count is checked.
    arrived_.wait_for(guard, timeout, [&] {
        ReassembleLocked();
        return units_[prefix].size() >= count;
    });
    return units_[prefix];
}

void RecordingPeerChannel::LosePeer(uint64_t peerId) {
    std::vector<RtcConnectionLostCallback> lost;
    {
        std::lock_guard guard(lock_);
        // The callbacks are copied and erased under the lock and called after it is released, so a
        // callback that re-enters this channel does not deadlock on lock_.
        for (auto [it, last] = callbacks_.equal_range(peerId); it != last; ++it) lost.push_back(it->second);
        callbacks_.erase(peerId);
    }
    for (RtcConnectionLostCallback callback : lost) callback(peerId);
}

size_t RecordingPeerChannel::CallbackCount(uint64_t peerId) {
    std::lock_guard guard(lock_);
    return callbacks_.count(peerId);
}

std::vector<uint64_t> RecordingPeerChannel::Watched() {
    std::lock_guard guard(lock_);
    return watched_;
}

std::vector<uint64_t> RecordingPeerChannel::Unwatched() {
    std::lock_guard guard(lock_);
    return unwatched_;
}

}  // namespace vantric::test
