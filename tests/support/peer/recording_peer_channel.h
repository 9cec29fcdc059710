// A remote peer's data channel in tests: records every message with its peer, joins the
// media packets of a prefix back into units as a peer does, keeps the lost-peer callbacks
// registered and calls them when the test loses the peer. Open for every peer but 0; its
// buffered amount is what the test sets, and it counts the senders that waited for it to fall.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/media/packet_reassembler.h"
#include "service/core/peers/peer_channel.h"

namespace vantric::test {

class RecordingPeerChannel : public service::PeerChannel {
public:
    using Message = std::vector<uint8_t>;
    static constexpr std::chrono::milliseconds kWait = std::chrono::seconds(20);

    // A message without its prefix byte is refused.
    int Send(uint64_t peerId, std::span<const uint8_t> message) override;
    bool IsOpen(uint64_t peerId) override { return peerId != 0; }
    uint64_t BufferedAmount(uint64_t) override { return buffered.load(); }
    // Looks at the amount every millisecond: the test changes it at will.
    bool WaitBufferedAtMost(uint64_t peerId, uint64_t threshold, std::chrono::milliseconds timeout) override;
    void AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;
    void RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;

    // Every message with its peer, in the order sent.
    std::vector<std::pair<uint64_t, Message>> Sent();
    std::vector<Message> Messages();
    std::vector<Message> Messages(uint8_t prefix);
    std::vector<Message> MessagesOf(uint64_t peerId);
    // The peers sent to, each once, in the order of their first message.
    std::vector<uint64_t> Peers();
    void Clear();

    // Waits until at least `count` messages arrived; all of them.
    std::vector<Message> WaitMessages(size_t count, std::chrono::milliseconds timeout = kWait);
    // Waits until at least `count` messages of the prefix arrived; false after the timeout.
    bool WaitForMessages(uint8_t prefix, size_t count, std::chrono::milliseconds timeout = kWait);
    // Waits until at least `count` messages went to the peer; false after the timeout.
    bool WaitForMessagesOf(uint64_t peerId, size_t count, std::chrono::milliseconds timeout = kWait);
    // Waits until a sender is waiting in WaitBufferedAtMost; false after the timeout.
    bool WaitForDrainWaiter(std::chrono::milliseconds timeout = kWait);

    // The units the messages of a prefix carried (the prefix byte, then a media packet).
    std::vector<Message> Units(uint8_t prefix);
    size_t UnitCount(uint8_t prefix) { return Units(prefix).size(); }
    // Waits until at least `count` units of the prefix arrived; the units so far.
    std::vector<Message> WaitForUnits(uint8_t prefix, size_t count, std::chrono::milliseconds timeout = kWait);

    // Calls and forgets the peer's callbacks outside the lock, as the library does when it
    // loses the peer.
    void LosePeer(uint64_t peerId);
    size_t CallbackCount(uint64_t peerId);
    // The peers of every callback registered, and of every removal asked, in order.
    std::vector<uint64_t> Watched();
    std::vector<uint64_t> Unwatched();

    std::atomic<uint64_t> buffered{0};

private:
    using Wanted = std::function<bool(uint64_t peerId, const Message& message)>;
    std::vector<Message> MessagesLocked(const Wanted& wanted) const;
    size_t CountLocked(const Wanted& wanted) const;
    // Joins the messages sent since the last call into units.
    void ReassembleLocked();
    bool WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done);

    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::pair<uint64_t, Message>> sent_;
    size_t reassembled_ = 0;
    std::map<uint8_t, PacketReassembler> reassemblers_;
    std::map<uint8_t, std::vector<Message>> units_;
    std::multimap<uint64_t, RtcConnectionLostCallback> callbacks_;
    std::vector<uint64_t> watched_;
    std::vector<uint64_t> unwatched_;
    int drainWaiters_ = 0;
};

}  // namespace vantric::test
