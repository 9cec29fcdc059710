// The data-channel engine: its peers, their signalling and its GLib main loop thread.
// The exports drive one engine per process; tests may run several side by side.
//
// Threads: peer creation, negotiation, signalling and teardown run on the loop thread;
// messages arrive on GStreamer's streaming threads; queries and sends come from any thread.
// `mutex_` guards the peer table and is never held while a callback runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "channel/channel.h"
#include "ice_servers.h"
#include "signal_message.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace vantric::channel {

class PeerLink;

struct EngineCallbacks {
    RtcSendSignalCallback sendSignal = nullptr;
    RtcDataCallback data = nullptr;
    RtcPeerStateCallback peerState = nullptr;
    RtcPeerAllocCallback peerAlloc = nullptr;
    int event = -1;  // eventfd set when a peer connects or goes away
};

struct EngineOptions {
    bool loopbackOnly = false;  // host candidates on 127.0.0.1 only (tests)
    bool relayOnly = false;     // TURN relay candidates only (tests of the TURN path)
    std::chrono::milliseconds openTimeout{30000};
    std::chrono::milliseconds resendInterval{300};
    int maxSends = 30;
    size_t maxPeers = 16;
    // Time between closing a lost peer's channel and stopping its pipeline, so the other
    // side learns of the close: an open peer's pipeline stops as soon as the other side
    // answers the close, or after closeWait; any other after closeDelay.
    std::chrono::milliseconds closeDelay{200};
    std::chrono::milliseconds closeWait{2000};
    // An open peer that has sent nothing for heartbeatInterval is asked whether it is still
    // there (an SCTP heartbeat) once per interval; one silent for silenceLimit has gone.
    std::chrono::milliseconds heartbeatInterval{1000};
    std::chrono::milliseconds silenceLimit{10000};
};

class Engine : public std::enable_shared_from_this<Engine> {
public:
    static std::shared_ptr<Engine> Start(EngineCallbacks callbacks, EngineOptions options, std::string* error);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Ends every peer and then the loop; returns at once.
    void Stop();
    // Waits until the loop has ended after Stop(); false on time-out.
    bool WaitStopped(std::chrono::milliseconds timeout);
    // The caller's event is set no more once this returns (it may close it).
    void ForgetEvent();

    int MessageFromPeer(uint64_t clientId, uint64_t peerId, std::string_view text);
    uint64_t CreateCallerPeer(bool cloud);
    int UpdateIceServers(std::string_view text);
    int Send(uint64_t peerId, const void* bytes, size_t size);
    int Broadcast(const void* bytes, size_t size);
    bool IsOpen(uint64_t peerId);
    uint32_t ConnectedCount();
    RtcPeer* PeerFromId(uint64_t peerId);
    RtcPeer* PeerFromCameraHandle(uint64_t handle);
    uint32_t AllPeersInfo(char* buffer, uint32_t capacity);
    uint64_t BufferedAmount(uint64_t peerId);
    // Waits until the peer's buffered amount is at most `threshold`; true at once for an
    // unknown peer, false when `timeout` passed first or the peer ended.
    bool WaitBufferedAtMost(uint64_t peerId, uint64_t threshold, std::chrono::milliseconds timeout);
    uint64_t RecentRoundTrip(uint64_t peerId);
    int AddLostCallback(uint64_t peerId, RtcConnectionLostCallback callback);
    int RemoveLostCallback(uint64_t peerId, RtcConnectionLostCallback callback);
    void Disconnect(uint64_t peerId);

private:
    struct Peer;
    using PeerPtr = std::shared_ptr<Peer>;
    // The peer's link, null for an unknown peer.
    std::shared_ptr<PeerLink> LinkOf(uint64_t peerId);

    Engine(EngineCallbacks callbacks, EngineOptions options);

    void Post(std::function<void()> task);
    void RunLoop();
    // Loop-thread work.
    void Tick();
    // Ends an open peer that has gone silent, or asks it whether it is still there.
    void CheckLiveness(const PeerPtr& peer, std::chrono::steady_clock::time_point now);
    PeerPtr CreatePeer(uint64_t peerId, uint64_t clientId, bool caller, std::string sid);
    void HandleSignal(uint64_t clientId, uint64_t peerId, SignalMessage message);
    void ApplySignal(const PeerPtr& peer, const SignalMessage& message);
    void HandleLocalDescription(uint64_t serial, std::string sdp);
    void HandleLocalCandidate(uint64_t serial, uint32_t mline, std::string candidate);
    void HandleOpen(uint64_t serial);
    void HandleConnectionChange(uint64_t serial);
    void SendTexts(const PeerPtr& peer, const std::vector<std::string>& texts);
    void EndPeer(const PeerPtr& peer, const std::string& reason);
    void FinishPeer(const PeerPtr& peer);
    // Stops the pipelines of lost peers whose close has reached the other side or waited long enough.
    void FinishClosedPeers(std::chrono::steady_clock::time_point now);
    void QuitWhenIdle();
    // Any thread.
    void Deliver(Peer& peer, const uint8_t* bytes, size_t size);
    void SetEvent(int fd);
    // Sets the caller's event, unless it was forgotten.
    void SetCallerEvent();
    PeerPtr FindBySerial(uint64_t serial);

    const EngineCallbacks callbacks_;
    const EngineOptions options_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;

    std::mutex mutex_;
    std::map<uint64_t, PeerPtr> peers_;  // by peer id
    IceServers iceServers_;
    uint64_t nextCallerId_ = 1;
    uint64_t nextSerial_ = 1;

    // Loop thread only.
    std::set<PeerPtr> finishing_;  // lost peers whose pipelines are still to stop
    bool stopping_ = false;

    std::mutex eventMutex_;
    int event_ = -1;  // guarded by eventMutex_

    std::mutex stoppedMutex_;
    std::condition_variable stoppedCondition_;
    bool stopped_ = false;
};

}  // namespace vantric::channel
