// The sign-in of each peer of the remote-desktop host: its hello, password digest or account
// credential, the decision by the Connectivity setting for LAN peers, and the desktop user's
// answer for a peer waiting for it. It answers the peer through its host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/peer/peer_protocol.h"
#include "common/settings/settings_record.h"
#include "platform/sync/event.h"
#include "service/core/phone/lan_peer_directory.h"
#include "service/core/ports/cloud_account_port.h"
#include "service/remote/peers/peer_session.h"
#include "service/remote/peers/sign_in_throttle.h"

namespace vantric::service {

// What the sign-in takes from the remote-desktop host.
class SignInHost {
public:
    virtual ~SignInHost() = default;
    // To the session's own peer: nothing once it ended, since a newer peer may carry its id.
    virtual void Send(const PeerSession& session, std::span<const uint8_t> bytes) const = 0;
    virtual void SendToApp(uint16_t type, std::span<const uint8_t> payload) const = 0;
    // UiAppMsg::PeersInfo with the library's text about every peer.
    virtual void SendPeersInfo() const = 0;
    virtual SettingsRecord Settings() const = 0;
    // The cloud account, or its do-nothing object.
    virtual CloudAccountPort& Cloud() const = 0;
    // Runs `work` on a detached worker thread.
    virtual void RunWorker(std::function<void()> work) = 0;
    virtual std::shared_ptr<PeerSession> FindSession(uint64_t peerId) const = 0;
    // The sessions an id from the desktop app may name: the peer of that id, then the other
    // peers of that client id.
    virtual std::vector<std::shared_ptr<PeerSession>> SessionsNamedBy(uint64_t id) const = 0;
    // Ends the peer's connection, on a worker thread.
    virtual void DisconnectPeer(uint64_t peerId) = 0;
    // Set when the host stops.
    virtual platform::Event& StopEvent() = 0;
};

class PeerSignIn {
public:
    PeerSignIn(SignInHost& host, LanPeerDirectory& lanPeers) : host_(host), lanPeers_(lanPeers) {}
    PeerSignIn(const PeerSignIn&) = delete;
    PeerSignIn& operator=(const PeerSignIn&) = delete;

    // A session message of the peer (hello, password, account credential), on its session thread.
    void HandleSession(PeerSession& session, std::span<const uint8_t> message);

    // True (and cleared) when a peer of that id waits for the user; see
    // PeerHost::TakePendingConfirmation.
    bool TakePendingConfirmation(uint64_t id);
    // The user's answer: accept (grant the requested access) or refuse (09 00 04). Ignored
    // (false) unless the peer waits for the user.
    bool AnswerConnection(uint64_t id, bool accept);

    // At most this many wrong password digests, then the peer is refused and disconnected.
    static constexpr int kMaxWrongPasswords = 3;

private:
    void HandleHello(PeerSession& session, std::span<const uint8_t> message);
    void HandlePassword(PeerSession& session, std::span<const uint8_t> message);
    void HandleAccountCredential(PeerSession& session, std::span<const uint8_t> message);
    void DecideLanPeerAccess(PeerSession& session, uint8_t requestedAccess);
    // Sends 09 01 00 [01] and records what it offered.
    void OfferSignInMethods(PeerSession& session, bool accountCredential);
    // true when a password or credential may be checked: this peer was offered that method
    // and the user is not being asked. Otherwise nothing changes: a peer waiting for the user
    // hears 09 00 00 again, an accepted one nothing, any other is refused (09 00 02).
    bool SignInMethodOffered(PeerSession& session, SignInMethod method);
    // The keys password attempts count against: the client id and, for a LAN peer, its address.
    std::vector<std::string> PasswordThrottleKeys(const PeerSession& session) const;
    // Waits until a booked password attempt may be checked; false when the peer or the host
    // ends first.
    bool WaitForPasswordTurn(PeerSession& session, SignInThrottle::Clock::time_point turn);
    void AcceptPeer(PeerSession& session);
    void RefusePeer(PeerSession& session, SignInStatus status);
    void AskUser(PeerSession& session);
    // The session waiting for the user that `id` names, its wait cleared; null when none waits.
    std::shared_ptr<PeerSession> TakeConfirmationFor(uint64_t id);

    SignInHost& host_;
    LanPeerDirectory& lanPeers_;
    // Password attempts across connections.
    SignInThrottle throttle_;
};

}  // namespace vantric::service
