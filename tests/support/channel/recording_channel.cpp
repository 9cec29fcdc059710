/*
 * Implements the channel library's C entry points without any network. One process-wide State,
 * guarded by one mutex, keeps the callbacks from RTCInit, every peer ever created and every
 * message sent. RTCCreateCallerPeer makes a peer that stays closed until the test calls
 * RecordingChannelSettle. Only open peers accept sends, which are recorded, and
 * RecordingChannelDeliver feeds bytes to the data callback as if they had arrived. Peers are never
 * removed from the list, so handed-out RtcPeer pointers stay valid, and an ended peer is marked by
 * peerId 0. Callbacks run with the mutex released.
 */
#include "tests/support/channel/recording_channel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "channel/channel.h"

namespace {

// The address of nameLock is handed out through rtc.nameLock, so it must live as long as the Peer
// does.
struct Peer {
    RtcPeer rtc{};
    bool open = false;
    std::mutex nameLock;
};

struct State {
    std::mutex lock;
    RtcSendSignalCallback sendSignal = nullptr;
    RtcDataCallback data = nullptr;
    RtcPeerStateCallback peerState = nullptr;
    RtcPeerAllocCallback peerAlloc = nullptr;
    std::vector<std::unique_ptr<Peer>> peers;  // every peer made, freed at cleanup
    std::vector<std::vector<uint8_t>> sent;
    // Ids start at 1 because peerId 0 marks an ended peer.
    uint64_t nextId = 1;
};

State& TheState() {
    static State state;
    return state;
}

Peer* FindPeer(State& s, uint64_t peerId) {
    for (const std::unique_ptr<Peer>& p : s.peers)
        if (p->rtc.peerId == peerId) return p.get();
    return nullptr;
}

// Frees a peer as the real library does: the allocation callback with 0 last.
void EndPeer(State& s, Peer& peer, std::unique_lock<std::mutex>& guard) {
    // Ending a peer twice does nothing, so the allocation callback runs at most once with 0 for
    // each peer.
    if (peer.rtc.peerId == 0) return;
    peer.open = false;
    peer.rtc.peerId = 0;
    // Released around the callback, which may re-enter these functions and would otherwise block
    // on the non-recursive mutex.
    guard.unlock();
    if (s.peerAlloc) s.peerAlloc(&peer.rtc, 0);
    guard.lock();
}

}  // namespace

extern "C" {

RTC_EXPORT int RTCInit(RtcSendSignalCallback sendSignal, RtcDataCallback data, RtcPeerStateCallback peerState,
                       RtcPeerAllocCallback peerAlloc, int) {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    s.sendSignal = sendSignal;
    s.data = data;
    s.peerState = peerState;
    s.peerAlloc = peerAlloc;
    return 0;
}

RTC_EXPORT void RTCCleanup(void) {
    State& s = TheState();
    std::unique_lock guard(s.lock);
    for (std::unique_ptr<Peer>& peer : s.peers) EndPeer(s, *peer, guard);
}

RTC_EXPORT int RTCMessageFromPeer(uint64_t, uint64_t, const char*, uint32_t) { return 0; }

RTC_EXPORT uint64_t RTCCreateCallerPeer(int) {
    State& s = TheState();
    std::unique_lock guard(s.lock);
    auto peer = std::make_unique<Peer>();
    peer->rtc.peerId = s.nextId++;
    peer->rtc.nameLock = &peer->nameLock;
    Peer* made = peer.get();
    s.peers.push_back(std::move(peer));
    guard.unlock();
    // The allocation callback with 1 announces the new peer, outside the lock for the same reason
    // as in EndPeer.
    if (s.peerAlloc) s.peerAlloc(&made->rtc, 1);
    return made->rtc.peerId;
}

RTC_EXPORT int RTCUpdateIceServer(const char*, uint32_t) { return 0; }

RTC_EXPORT int RTCSendToDataChannel(uint64_t peerId, const void* bytes, uint32_t length) {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    Peer* peer = FindPeer(s, peerId);
    // Sends on an unknown, unopened or ended peer fail with -1 and are not recorded.
    if (!peer || !peer->open) return -1;
    const auto* data = static_cast<const uint8_t*>(bytes);
    s.sent.emplace_back(data, data + length);
    return 0;
}

RTC_EXPORT int RTCSendBroadcast(const void*, uint32_t) { return 0; }

RTC_EXPORT int RTCIsDataChannelAvailable(uint64_t peerId) {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    const Peer* peer = FindPeer(s, peerId);
    return peer && peer->open ? 1 : 0;
}

RTC_EXPORT uint32_t RTCGetConnectedPeerCount(void) {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    return static_cast<uint32_t>(std::count_if(s.peers.begin(), s.peers.end(), [](const auto& p) { return p->open; }));
}

RTC_EXPORT RtcPeer* RTCGetPeerFromID(uint64_t peerId) {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    Peer* peer = FindPeer(s, peerId);
    return peer ? &peer->rtc : nullptr;
}

RTC_EXPORT RtcPeer* RTCGetPeerFromVCameraHandle(uint64_t) { return nullptr; }

RTC_EXPORT uint32_t RTCGetAllPeersInfo(char* buffer, uint32_t capacity) {
    // Reports an empty JSON list: when three bytes fit it writes "[]" with its terminator and
    // returns 2, its length; otherwise it writes nothing and returns 0.
    if (capacity >= 3) std::memcpy(buffer, "[]", 3);
    return capacity >= 3 ? 2 : 0;
}

RTC_EXPORT uint64_t RTCGetBufferedAmount(uint64_t) { return 0; }
RTC_EXPORT int RTCWaitBufferedAmount(uint64_t, uint64_t, uint32_t) { return 1; }
RTC_EXPORT uint64_t RTCGetRecentRoundTrip(uint64_t) { return 0; }
RTC_EXPORT int RTCAddConnectionLostCallback(uint64_t, RtcConnectionLostCallback) { return 0; }
RTC_EXPORT int RTCRemoveConnectionLostCallback(uint64_t, RtcConnectionLostCallback) { return 0; }

RTC_EXPORT void RTCDisconnectPeer(uint64_t peerId) {
    State& s = TheState();
    std::unique_lock guard(s.lock);
    if (Peer* peer = FindPeer(s, peerId)) EndPeer(s, *peer, guard);
}

RTC_EXPORT void RecordingChannelReset(void) {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    s.sent.clear();
}

RTC_EXPORT uint32_t RecordingChannelPeerCount(void) {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    // Ended peers are counted too, since none are ever removed.
    return static_cast<uint32_t>(s.peers.size());
}

RTC_EXPORT int RecordingChannelSettle(int open) {
    State& s = TheState();
    std::unique_lock guard(s.lock);
    // Only the newest peer can be settled, and only while it has not ended. Settling it again
    // repeats the state callback with the new state.
    if (s.peers.empty() || s.peers.back()->rtc.peerId == 0) return -1;
    Peer& peer = *s.peers.back();
    peer.open = open != 0;
    guard.unlock();
    if (s.peerState) s.peerState(&peer.rtc, open ? kRtcPeerOpen : kRtcPeerClosed);
    return 0;
}

RTC_EXPORT int RecordingChannelDeliver(const uint8_t* bytes, uint32_t length) {
    State& s = TheState();
    std::unique_lock guard(s.lock);
    // Delivery goes to the newest peer only. It fails with -1 when that peer is not open or no
    // data callback was given; otherwise the callback's own result is returned.
    if (s.peers.empty() || !s.peers.back()->open) return -1;
    RtcPeer* peer = &s.peers.back()->rtc;
    guard.unlock();
    return s.data ? s.data(peer, bytes, length) : -1;
}

RTC_EXPORT uint32_t RecordingChannelSentCount(void) {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    return static_cast<uint32_t>(s.sent.size());
}

RTC_EXPORT uint32_t RecordingChannelSent(uint32_t index, uint8_t* out, uint32_t capacity) {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    if (index >= s.sent.size()) return 0;
    const std::vector<uint8_t>& message = s.sent[index];
    // Copies at most capacity bytes but returns the whole length, so a result above capacity tells
    // the caller the copy was cut short. An index past the end returns 0.
    const uint32_t n = std::min<uint32_t>(capacity, static_cast<uint32_t>(message.size()));
    std::memcpy(out, message.data(), n);
    return static_cast<uint32_t>(message.size());
}

}  // extern "C"
