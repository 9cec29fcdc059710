// libchannel.so: WebRTC data channels to remote peers (ICE, DTLS, SCTP).
// Shared by the library and the programs that load it. One engine per process; every
// export may be called from any thread. Callbacks run on the library's threads and never
// while the library holds a lock that any export takes, so a callback may call exports.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

#define RTC_EXPORT __attribute__((visibility("default")))

// Access a host grants a peer (granted-access byte) or a peer asks for (requested-access).
enum RtcAccess : uint8_t {
    kRtcAccessFull = 0,
    kRtcAccessScreenAndSound = 1,
    kRtcAccessCamera = 2,
    kRtcAccessRefused = 3,
};

// Peer states reported through RtcPeerStateCallback.
enum RtcPeerState : int {
    kRtcPeerOpen = 1,
    kRtcPeerClosed = 3,
};

// High halves of peer ids: relay peers carry the relay tag, peers the library signals
// itself the cloud tag; any other id is a LAN peer.
inline constexpr uint32_t kRtcRelayPeerIdTag = 0xEEEEEEEEu;
inline constexpr uint32_t kRtcCloudPeerIdTag = 0xFFFFFFFFu;

// Largest message the data channel delivers or sends.
inline constexpr uint32_t kRtcMaxMessageSize = 16384;

// One virtual camera a peer added; filled in by the host.
struct VirtualCameraEntry {
    uint64_t handle;
    char16_t name[256];
    uint32_t width;
    uint32_t height;
};
static_assert(sizeof(VirtualCameraEntry) == 528);

// A peer's camera list: created empty by the library; the host adds and removes entries
// under `lock`, the library searches it under the same lock.
struct RtcCameraList {
    std::mutex lock;
    std::vector<VirtualCameraEntry> entries;
};

// A peer as the library hands it to callbacks and queries. Allocated and freed by the
// library: valid from the allocation callback (create != 0) until the allocation callback
// with create == 0 returns.
struct RtcPeer {
    std::atomic<uint8_t> grantedAccess;    // +0, starts at kRtcAccessRefused; written by the host
    std::atomic<uint8_t> requestedAccess;  // +1, written by the host
    uint8_t reserved0[6];
    uint64_t clientId;  // +8
    uint64_t peerId;    // +16, the id every export takes
    int endEvent;       // +24, eventfd: readable for good once the peer ended; never read it
    int reserved1;
    int dataEvent;  // +32, eventfd set by the data callback's owner; reading it resets it
    int reserved2;
    void* readerThread;      // +40, written by the program
    RtcCameraList* cameras;  // +48
    std::mutex* nameLock;    // +56, held while the program writes `name` and the library reads it
    void* messageQueue;      // +64, the program's message queue of this peer
    uint64_t reserved4;
    char16_t name[256];  // +80, UTF-16, NUL-terminated; written by the program
};
static_assert(std::is_standard_layout_v<RtcPeer>);
static_assert(offsetof(RtcPeer, grantedAccess) == 0);
static_assert(offsetof(RtcPeer, requestedAccess) == 1);
static_assert(offsetof(RtcPeer, clientId) == 8);
static_assert(offsetof(RtcPeer, peerId) == 16);
static_assert(offsetof(RtcPeer, endEvent) == 24);
static_assert(offsetof(RtcPeer, dataEvent) == 32);
static_assert(offsetof(RtcPeer, readerThread) == 40);
static_assert(offsetof(RtcPeer, cameras) == 48);
static_assert(offsetof(RtcPeer, nameLock) == 56);
static_assert(offsetof(RtcPeer, messageQueue) == 64);
static_assert(offsetof(RtcPeer, name) == 80);
static_assert(sizeof(RtcPeer) == 592);

// Carries a signalling text (a JSON object of at most 1023 bytes) to the remote side.
// Returns 0, or -2 when the peer's route does not exist (the library then ends the peer).
typedef int (*RtcSendSignalCallback)(RtcPeer* peer, const char* text, uint32_t length);
// One whole message of at most kRtcMaxMessageSize bytes; in order, one at a time per peer.
typedef int (*RtcDataCallback)(RtcPeer* peer, const uint8_t* bytes, uint32_t length);
// kRtcPeerOpen once when the channel opens, kRtcPeerClosed once when the peer is gone.
typedef void (*RtcPeerStateCallback)(RtcPeer* peer, int state);
// create != 0 right after the library made the peer; 0 last, right before it frees it.
typedef int (*RtcPeerAllocCallback)(RtcPeer* peer, int create);
// Called once with the peer id when that peer is lost.
typedef void (*RtcConnectionLostCallback)(uint64_t peerId);

extern "C" {

// Starts the engine. `event` is an eventfd the library sets (writes 1 to) when a peer
// connects or goes away; -1 for none. Returns 0, or -1 when already started or on failure.
RTC_EXPORT int RTCInit(RtcSendSignalCallback sendSignal, RtcDataCallback data, RtcPeerStateCallback peerState,
                       RtcPeerAllocCallback peerAlloc, int event);
// Ends every peer and stops the engine. Returns once the engine has stopped (bounded), and
// never sets the event given to RTCInit afterwards: the caller may close it then.
RTC_EXPORT void RTCCleanup(void);
// Hands in a signalling text. An offer for an unknown peer id creates the answering peer
// with that client id. Returns 0 when taken, -1 when dropped.
RTC_EXPORT int RTCMessageFromPeer(uint64_t clientId, uint64_t peerId, const char* text, uint32_t length);
// Creates a calling peer (cloud != 0: signalled by the library, else a LAN peer) and
// starts its offer. Returns the new peer id, 0 on failure.
RTC_EXPORT uint64_t RTCCreateCallerPeer(int cloud);
// Takes the ICE server list (a JSON array of {"url","username","credential"} or null) for
// peers created afterwards. Returns 0, or -1 when the text is not such a list.
RTC_EXPORT int RTCUpdateIceServer(const char* text, uint32_t length);
// Returns 0 when the message was queued on the peer's open channel, else -1.
RTC_EXPORT int RTCSendToDataChannel(uint64_t peerId, const void* bytes, uint32_t length);
// Sends to every open peer; returns the number of peers it was queued for.
RTC_EXPORT int RTCSendBroadcast(const void* bytes, uint32_t length);
RTC_EXPORT int RTCIsDataChannelAvailable(uint64_t peerId);
RTC_EXPORT uint32_t RTCGetConnectedPeerCount(void);
RTC_EXPORT RtcPeer* RTCGetPeerFromID(uint64_t peerId);
RTC_EXPORT RtcPeer* RTCGetPeerFromVCameraHandle(uint64_t handle);
// Writes a JSON array describing the peers (whole entries only, NUL-terminated when it
// fits); returns the bytes written without the terminator.
RTC_EXPORT uint32_t RTCGetAllPeersInfo(char* buffer, uint32_t capacity);
// Bytes queued on the peer's channel and not yet sent; 0 for an unknown peer.
RTC_EXPORT uint64_t RTCGetBufferedAmount(uint64_t peerId);
// Waits, at most timeoutMs, until the peer's buffered amount is at most `threshold`, woken as
// the channel sends. Returns 1 when it is (at once for an unknown peer), 0 when the time ran
// out or the peer ended first.
RTC_EXPORT int RTCWaitBufferedAmount(uint64_t peerId, uint64_t threshold, uint32_t timeoutMs);
// The least round trip (µs) of the peer's association over the last tenth of a second or
// two; 0 for an unknown peer or when nothing was measured in that time.
RTC_EXPORT uint64_t RTCGetRecentRoundTrip(uint64_t peerId);
RTC_EXPORT int RTCAddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback);
RTC_EXPORT int RTCRemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback);
// Ends a peer: its end event is set before this returns; the rest runs on afterwards.
RTC_EXPORT void RTCDisconnectPeer(uint64_t peerId);

}  // extern "C"

// The exports as function pointers, for callers that resolve them one by one.
typedef int (*RtcInitProc)(RtcSendSignalCallback, RtcDataCallback, RtcPeerStateCallback, RtcPeerAllocCallback, int);
typedef void (*RtcCleanupProc)(void);
typedef int (*RtcMessageFromPeerProc)(uint64_t, uint64_t, const char*, uint32_t);
typedef uint64_t (*RtcCreateCallerPeerProc)(int);
typedef int (*RtcUpdateIceServerProc)(const char*, uint32_t);
typedef int (*RtcSendToDataChannelProc)(uint64_t, const void*, uint32_t);
typedef int (*RtcSendBroadcastProc)(const void*, uint32_t);
typedef int (*RtcIsDataChannelAvailableProc)(uint64_t);
typedef uint32_t (*RtcGetConnectedPeerCountProc)(void);
typedef RtcPeer* (*RtcGetPeerFromIdProc)(uint64_t);
typedef RtcPeer* (*RtcGetPeerFromVCameraHandleProc)(uint64_t);
typedef uint32_t (*RtcGetAllPeersInfoProc)(char*, uint32_t);
typedef uint64_t (*RtcGetBufferedAmountProc)(uint64_t);
typedef int (*RtcWaitBufferedAmountProc)(uint64_t, uint64_t, uint32_t);
typedef uint64_t (*RtcGetRecentRoundTripProc)(uint64_t);
typedef int (*RtcAddConnectionLostCallbackProc)(uint64_t, RtcConnectionLostCallback);
typedef int (*RtcRemoveConnectionLostCallbackProc)(uint64_t, RtcConnectionLostCallback);
typedef void (*RtcDisconnectPeerProc)(uint64_t);
