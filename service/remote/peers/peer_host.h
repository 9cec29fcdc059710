// The remote-desktop host: the four data-channel callbacks, the sign-in of each peer, one
// RemotePeerThread per peer carrying out its messages, and the host's watcher and worker
// threads. One host per process; Install() makes it the target of the callbacks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel.h"
#include "common/peer/peer_protocol.h"
#include "platform/sync/event.h"
#include "platform/sync/solo_thread.h"
#include "service/core/input/peer_input_target.h"
#include "service/core/ports/cloud_account_port.h"
#include "service/core/ports/remote_host_control.h"
#include "service/remote/peers/peer_host_context.h"
#include "service/remote/peers/peer_projector.h"
#include "service/remote/peers/peer_session.h"
#include "service/remote/peers/sign_in.h"
#include "service/remote/peers/thread_reaper.h"

namespace vantric::service {

// The RTCInit callbacks; each forwards to the installed host (without one: no route, the
// data is dropped).
int OnRtcSendSignal(RtcPeer* peer, const char* text, uint32_t length);
int OnRtcData(RtcPeer* peer, const uint8_t* bytes, uint32_t length);
void OnRtcPeerState(RtcPeer* peer, int state);
int OnRtcPeerAlloc(RtcPeer* peer, int create);

class PeerHost : public RemoteHostControl, private SignInHost {
public:
    explicit PeerHost(PeerHostContext context);
    // Stop(), then uninstalls itself.
    ~PeerHost() override;
    PeerHost(const PeerHost&) = delete;
    PeerHost& operator=(const PeerHost&) = delete;

    // Makes this the host the callbacks reach; before RTCInit.
    void Install();
    // The input service, once it is made (until then peers' input is dropped and the input
    // devices cannot be opened). It lives until the process ends.
    void SetInput(PeerInputTarget* input);
    // The cloud account, once it is made (until then nobody is signed in, this PC has no
    // host entry and credentials never match). It lives until the process ends.
    void SetCloudAccount(CloudAccountPort* cloud);

    int SendSignal(RtcPeer* peer, const char* text, uint32_t length);
    int Data(RtcPeer* peer, const uint8_t* bytes, uint32_t length);
    void PeerState(RtcPeer* peer, int state);
    int PeerAlloc(RtcPeer* peer, int create);

    // ServiceOp::AnswerConnection: true (and cleared) when a peer of that id waits for the
    // user. The id is the one the desktop app was sent: the client id, which is also the
    // peer id of a LAN viewer unless another viewer of its machine had that id first; then
    // the peer of that client id that waits for the user is meant.
    bool TakePendingConfirmation(uint64_t id);
    // The whole answer: accept (grant the requested access) or refuse (09 00 04). Ignored
    // (false) unless the peer waits for the user.
    bool AnswerConnection(uint64_t peerId, bool accept) override;
    // The peer that opened the projector last.
    std::optional<uint64_t> ProjectorPeer() const override;

    // Watcher and worker threads; each false when it was running already or cannot start.
    bool StartPeerWatch();
    bool StartCheckInRetry();
    bool StartOpenInputDevices();
    // ServiceOp::DisconnectPeer, on its own thread.
    void DisconnectPeer(uint64_t peerId) override;
    // Ends the watcher and worker threads and joins the session threads of freed peers.
    void Stop();

    // Peers that have not signed in (yet) hold places of the library's sixteen: at most this
    // many, and this many from one address, wait at once. A new peer beyond either bound ends
    // the longest waiting one of its address, or of the address with the most waiting, so
    // that viewers that never sign in neither shut out a newcomer nor crowd out signed-in ones.
    static constexpr size_t kMaxWaitingPeers = 8;
    static constexpr size_t kMaxWaitingPerAddress = 4;
    // A LAN record whose peer has not opened its channel within this time is dropped.
    static constexpr std::chrono::seconds kLanPeerOpenTimeout{30};

private:
    friend class RemotePeerSession;

    // What the sign-in takes from the host.
    std::shared_ptr<PeerSession> FindSession(uint64_t peerId) const override;
    std::vector<std::shared_ptr<PeerSession>> SessionsNamedBy(uint64_t id) const override;
    void Send(const PeerSession& session, std::span<const uint8_t> bytes) const override;
    void SendToApp(uint16_t type, std::span<const uint8_t> payload) const override;
    void SendPeersInfo() const override;
    SettingsRecord Settings() const override;
    void RunWorker(std::function<void()> work) override;
    platform::Event& StopEvent() override;

    void Send(uint64_t peerId, std::span<const uint8_t> bytes) const;
    // AppMsg::PartyLeft: the party the user was asked about is gone.
    void TellAppPartyLeft(uint64_t clientId) const;

    // The sign-in bounds: at a new peer, the waiting peer that must make room is ended; in the
    // session thread, the time left to sign in (kWaitForever once signed in or ended), and
    // the end of a peer whose time ran out.
    void MakeRoomForNewPeer(const PeerSession& added);
    int SignInWaitMs(PeerSession& session) const;
    void EndUnsignedPeer(PeerSession& session);

    // Peer watcher: a LAN record stays while its peer's channel is open, or while it is
    // younger than the open time-out and no peer of its id ended after it was made.
    bool KeepLanRecord(uint64_t peerId, std::chrono::steady_clock::time_point registered);
    void NotePeerEnded(uint64_t peerId);

    // Threads.
    void RemotePeerThread(std::shared_ptr<PeerSession> session);
    void PeerWatchThread();
    void CheckInRetryThread();
    void OpenInputDevicesThread();

    // The input service, or its do-nothing object.
    PeerInputTarget& Input() const;
    // The cloud account, or its do-nothing object.
    CloudAccountPort& Cloud() const override;

    PeerHostContext context_;
    std::atomic<PeerInputTarget*> input_{nullptr};
    std::atomic<CloudAccountPort*> cloud_{nullptr};

    mutable std::mutex sessionsLock_;
    std::map<uint64_t, std::shared_ptr<PeerSession>> sessions_;
    // Sessions whose peer id a newer peer took before the library freed their own peer.
    std::vector<std::shared_ptr<PeerSession>> endingSessions_;

    // Each peer's sign-in (sign_in.cpp).
    PeerSignIn signIn_{*this, *context_.lanPeers};
    // Joins the session threads of freed peers.
    ThreadReaper reaper_;

    platform::Event stopEvent_{true, false};
    std::mutex threadsLock_;
    std::thread watchThread_;
    std::thread checkInThread_;
    platform::SoloThread inputDevices_;
    std::atomic<bool> inputDevicesRunning_{false};
    // Detached workers (credential checks, disconnects) still running; Stop waits for none.
    std::mutex workersLock_;
    std::condition_variable workersDone_;
    int workers_ = 0;

    // When each recently ended peer ended, by peer id; ends older than the open time-out go.
    std::mutex endedLock_;
    std::map<uint64_t, std::chrono::steady_clock::time_point> endedPeers_;

    // The peers' projection; declared last, so its relay thread ends before the rest goes.
    PeerProjector projector_;
};

}  // namespace vantric::service
