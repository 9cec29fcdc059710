/*
 * Runs each remote peer's sign-in. A hello clears what was offered before. A LAN peer is then
 * decided by the Connectivity setting, while other peers are offered a password and, with easy
 * access and a cloud email, an account credential. A password attempt is booked in a
 * SignInThrottle keyed by client id and LAN address, may wait its turn, then has its SHA-256
 * digest compared. A credential is checked on a worker thread. Each path ends in AcceptPeer,
 * RefusePeer or AskUser, which update the session under its peer and tell the peer and the desktop
 * app; TakeConfirmationFor releases a peer waiting for the user.
 */
#include "service/remote/peers/sign_in.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/utf16.h"
#include "common/peer/session_messages.h"
#include "common/protocol/app_msg.h"
#include "platform/sync/wait_any.h"
#include "service/core/digests/digests.h"

namespace vantric::service {
namespace {

// True when any allow-list entry carries this client id; an empty list never matches.
bool InAllowList(const SettingsRecord& settings, uint64_t clientId) {
    return std::any_of(settings.allowList.begin(), settings.allowList.end(),
                       [clientId](const ClientRecord& entry) { return entry.clientId == clientId; });
}

// The host's password for this kind of peer: szPsw for LAN peers, the connection password
// of the cloud host entry otherwise. Empty when none is set.
std::string HostPassword(PeerKind kind, const SettingsRecord& settings, const ConnectionRecord& connection) {
    if (kind == PeerKind::Lan) return std::string(FieldText(settings.core.szPsw));
    return std::string(RecordText(connection.connectionPassword));
}

// Hashes the host's password and compares the digests in constant time.
bool PasswordMatches(const PasswordMsg& password, const std::string& secret) {
    // The buffer is larger than a SHA-256 digest. digestLength starts as its size and is the
    // length the peer's digest must equal.
    uint8_t digest[256] = {};
    uint32_t digestLength = sizeof digest;
    // An empty host password is never hashed, so no digest can match and every password attempt is
    // refused.
    const bool hashed = !secret.empty() && Sha256Digest(reinterpret_cast<const uint8_t*>(secret.data()),
                                                        static_cast<uint32_t>(secret.size()), digest, digestLength);
    const bool match = hashed && password.complete && password.digest.size() == digestLength &&
                       CRYPTO_memcmp(password.digest.data(), digest, digestLength) == 0;
    // The host's digest is wiped from the stack whether or not it matched.
    OPENSSL_cleanse(digest, sizeof digest);
    return match;
}

// Text for log lines only. "?" covers any value outside the three kinds.
const char* ViewerKindText(uint64_t peerId) {
    switch (PeerKindOf(peerId)) {
        case PeerKind::Lan: return "LAN";
        case PeerKind::Relay: return "relay";
        case PeerKind::Cloud: return "cloud";
    }
    return "?";
}

}  // namespace

void PeerSignIn::HandleSession(PeerSession& session, std::span<const uint8_t> message) {
    // A message needs byte 1 as its sub-type; unknown sub-types fall through silently.
    if (message.size() < 2) return;
    switch (static_cast<PeerSessionMsg>(message[1])) {
        case PeerSessionMsg::Hello: HandleHello(session, message); return;
        case PeerSessionMsg::Password: HandlePassword(session, message); return;
        case PeerSessionMsg::AccountCredential: HandleAccountCredential(session, message); return;
    }
}

void PeerSignIn::HandleHello(PeerSession& session, std::span<const uint8_t> message) {
    const std::optional<HelloMsg> hello = ParseHello(message);
    if (!hello) return;
    // WithPeer returns false when the peer is gone, and then the hello is dropped. The name is
    // copied under the peer's own name lock.
    const bool alive = session.WithPeer([&](RtcPeer& peer) {
        {
            std::lock_guard nameGuard(*peer.nameLock);
            CopyToField(peer.name, hello->name);
        }
        // Each hello is decided anew: only the methods it is offered count from here on.
        session.passwordOffered = false;
        session.credentialOffered = false;
    });
    if (!alive) return;
    // A LAN peer is offered a password only when its Connectivity mode calls for one.
    if (PeerKindOf(session.peerId) == PeerKind::Lan) {
        DecideLanPeerAccess(session, hello->requestedAccess);
        return;
    }
    session.WithPeer([&](RtcPeer& peer) { peer.requestedAccess = hello->requestedAccess; });
    // Account credentials are offered only with easy access on and a non-empty cloud account
    // email.
    const bool credentials =
        host_.Settings().core.bGrantEasyAccess != 0 && !RecordText(host_.Cloud().Account().email).empty();
    OfferSignInMethods(session, credentials);
}

void PeerSignIn::OfferSignInMethods(PeerSession& session, bool accountCredential) {
    {
        // Set under the session lock that WithPeer callers read them with. A later password or
        // credential is checked only for a method marked here.
        std::lock_guard guard(session.lock);
        session.passwordOffered = true;
        session.credentialOffered = accountCredential;
    }
    host_.Send(session, BuildSignInMethods(accountCredential));
}

// Reads the pending, offered and accepted state in one pass under the peer, then acts outside it.
// A peer with no session left gets false and no reply.
bool PeerSignIn::SignInMethodOffered(PeerSession& session, SignInMethod method) {
    bool pending = false;
    bool offered = false;
    bool accepted = false;
    if (!session.WithPeer([&](RtcPeer& peer) {
            pending = session.pendingConfirmation;
            offered = method == SignInMethod::Password ? session.passwordOffered : session.credentialOffered;
            // Accepted means a decision was made and it was not refusal. So an unoffered method
            // from an undecided or refused peer refuses it again.
            accepted = session.accessDecided && peer.grantedAccess.load() != static_cast<uint8_t>(PeerAccess::Refused);
        }))
        return false;
    if (pending) {
        host_.Send(session, BuildSignInStatus(SignInStatus::AwaitingConfirmation));
        return false;
    }
    if (offered) return true;
    VLOG_INFO("peers", "peer %llx sent a sign-in method it was not offered",
              static_cast<unsigned long long>(session.peerId));
    // An already accepted peer that sends an unoffered method is only logged.
    if (!accepted) RefusePeer(session, SignInStatus::Refused);
    return false;
}

void PeerSignIn::DecideLanPeerAccess(PeerSession& session, uint8_t requestedAccess) {
    session.WithPeer([&](RtcPeer& peer) { peer.requestedAccess = requestedAccess; });
    // One copy of the settings, so the allow list and the mode come from the same snapshot.
    const SettingsRecord settings = host_.Settings();
    const bool allowed = InAllowList(settings, session.clientId);
    // Any mode value not listed falls to the default and is refused.
    switch (static_cast<uint8_t>(settings.core.Connectivity)) {
        case static_cast<uint8_t>(ConnectivityMode::AllowAny): AcceptPeer(session); return;
        case static_cast<uint8_t>(ConnectivityMode::NeedConfirm): AskUser(session); return;
        case static_cast<uint8_t>(ConnectivityMode::NeedPassword): OfferSignInMethods(session, false); return;
        case static_cast<uint8_t>(ConnectivityMode::AllowListOnly):
            allowed ? AcceptPeer(session) : RefusePeer(session, SignInStatus::Refused);
            return;
        case static_cast<uint8_t>(ConnectivityMode::AllowListElseConfirm):
            allowed ? AcceptPeer(session) : AskUser(session);
            return;
        case static_cast<uint8_t>(ConnectivityMode::AllowListElsePassword):
            allowed ? AcceptPeer(session) : OfferSignInMethods(session, false);
            return;
        default: RefusePeer(session, SignInStatus::Refused); return;
    }
}

void PeerSignIn::AskUser(PeerSession& session) {
    ClientRecord record{};
    record.clientId = session.clientId;
    // pendingConfirmation is set before the peer is told. Until the user answers, a password or
    // credential from this peer only hears AwaitingConfirmation again.
    if (!session.WithPeer([&](RtcPeer& peer) {
            session.pendingConfirmation = true;
            CopyToField(record.name, FieldText(peer.name));
        }))
        return;
    host_.Send(session, BuildSignInStatus(SignInStatus::AwaitingConfirmation));
    host_.SendToApp(static_cast<uint16_t>(AppMsg::ConfirmConnection),
                    std::span(reinterpret_cast<const uint8_t*>(&record), sizeof record));
}

void PeerSignIn::AcceptPeer(PeerSession& session) {
    // The app payload is zero-filled, with the peer's name copied to its start as at most 256
    // UTF-16 units.
    std::vector<uint8_t> connected(kClientConnectedPayloadSize, 0);
    if (!session.WithPeer([&](RtcPeer& peer) {
            // Grants exactly the access asked for in the last hello. It also clears any wait for
            // the user and the wrong-password count.
            peer.grantedAccess = peer.requestedAccess.load();
            session.accessDecided = true;
            session.pendingConfirmation = false;
            session.wrongPasswords = 0;
            session.signedIn = true;
            CopyToField(reinterpret_cast<char16_t*>(connected.data()), 256, FieldText(peer.name));
        }))
        return;
    host_.Send(session, BuildSignInStatus(SignInStatus::Accepted));
    VLOG_INFO("peers", "%s viewer %llx accepted", ViewerKindText(session.peerId),
              static_cast<unsigned long long>(session.peerId));
    host_.SendToApp(static_cast<uint16_t>(AppMsg::ClientConnected), connected);
    host_.SendPeersInfo();
}

void PeerSignIn::RefusePeer(PeerSession& session, SignInStatus status) {
    // Refusal marks the session decided but keeps it connected. Only the wrong-password limit in
    // HandlePassword disconnects.
    if (!session.WithPeer([&](RtcPeer& peer) {
            peer.grantedAccess = static_cast<uint8_t>(PeerAccess::Refused);
            session.accessDecided = true;
        }))
        return;
    host_.Send(session, BuildSignInStatus(status));
    VLOG_INFO("peers", "%s viewer %llx refused (sign-in status %u)", ViewerKindText(session.peerId),
              static_cast<unsigned long long>(session.peerId), static_cast<unsigned>(status));
}

void PeerSignIn::HandlePassword(PeerSession& session, std::span<const uint8_t> message) {
    const std::optional<PasswordMsg> password = ParsePassword(message);
    if (!password || !SignInMethodOffered(session, SignInMethod::Password)) return;
    const std::vector<std::string> keys = PasswordThrottleKeys(session);
    // nullopt means the keys' queue reaches more than the throttle's ceiling ahead. The password
    // is then never compared and counts as wrong for this session.
    const std::optional<SignInThrottle::Clock::time_point> turn = throttle_.Book(keys, SignInThrottle::Clock::now());
    const std::string secret = HostPassword(PeerKindOf(session.peerId), host_.Settings(), host_.Cloud().Connection());
    bool match = false;
    if (turn) {
        // The peer or the host ended during the wait, so nothing is answered or counted.
        if (!WaitForPasswordTurn(session, *turn)) return;
        match = PasswordMatches(*password, secret);
    } else {
        VLOG_WARN("peers", "peer %llx: too many password attempts from its address or client id; refused unchecked",
                  static_cast<unsigned long long>(session.peerId));
    }
    if (match) {
        // Only a right password clears the throttle history of its keys.
        throttle_.Succeeded(keys);
        AcceptPeer(session);
        return;
    }
    bool tooMany;
    {
        std::lock_guard guard(session.lock);
        // Counted per session: with kMaxWrongPasswords at 3, wrong attempts 1 and 2 only refuse,
        // and the 3rd also disconnects.
        tooMany = ++session.wrongPasswords >= kMaxWrongPasswords;
    }
    if (secret.empty()) VLOG_WARN("peers", "password sign-in refused: no password is set");
    // The peer hears WrongPassword before any disconnect is started.
    RefusePeer(session, SignInStatus::WrongPassword);
    if (tooMany) {
        VLOG_WARN("peers", "peer %llx sent %d wrong passwords; disconnecting it",
                  static_cast<unsigned long long>(session.peerId), kMaxWrongPasswords);
        host_.DisconnectPeer(session.peerId);
    }
}

std::vector<std::string> PeerSignIn::PasswordThrottleKeys(const PeerSession& session) const {
    char text[32];
    std::vector<std::string> keys;
    // "client " plus 16 hex digits and the terminator fits in the 32-byte buffer.
    std::snprintf(text, sizeof text, "client %016llx", static_cast<unsigned long long>(session.clientId));
    keys.emplace_back(text);
    if (PeerKindOf(session.peerId) == PeerKind::Lan) {
        if (const std::optional<sockaddr_in> address = lanPeers_.LanPeerAddress(session.peerId)) {
            // The key holds the raw sin_addr value as stored, in 8 hex digits.
            std::snprintf(text, sizeof text, "address %08x", static_cast<unsigned>(address->sin_addr.s_addr));
            keys.emplace_back(text);
        }
    }
    return keys;
}

bool PeerSignIn::WaitForPasswordTurn(PeerSession& session, SignInThrottle::Clock::time_point turn) {
    // Rounded up so the wait never ends before the turn; 1.2 ms left becomes 2 ms.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(turn - SignInThrottle::Clock::now());
    if (wait.count() <= 0) return true;
    const int index =
        platform::WaitAny({session.ended, session.endEvent, host_.StopEvent()}, static_cast<int>(wait.count()));
    // Only a timeout means the turn has come. Any signalled event, whether the session ended or
    // the host stopped, returns false.
    return index == platform::kWaitTimeout;
}

void PeerSignIn::HandleAccountCredential(PeerSession& session, std::span<const uint8_t> message) {
    const std::optional<AccountCredentialMsg> credential = ParseAccountCredential(message);
    if (!credential || !SignInMethodOffered(session, SignInMethod::AccountCredential)) return;
    // Easy access is read again here, so a credential sent after it was turned off is refused with
    // EasyAccessOff.
    if (host_.Settings().core.bGrantEasyAccess == 0) {
        RefusePeer(session, SignInStatus::EasyAccessOff);
        return;
    }
    const AccountRecord account = host_.Cloud().Account();
    // Refused without asking the cloud when there is no account email, the code is longer than
    // kMaxCredentialCodeBytes, or the user id is not this account's.
    if (RecordText(account.email).empty() || credential->codeLength > kMaxCredentialCodeBytes ||
        static_cast<int32_t>(credential->userId) != account.id) {
        RefusePeer(session, SignInStatus::CredentialRefused);
        return;
    }
    // The worker captures the peer id, not the session, and looks the session up again after the
    // check. A result for a peer gone by then is dropped. Only result 0 accepts.
    host_.RunWorker([this, peerId = session.peerId, userId = static_cast<int32_t>(credential->userId),
                     credentialId = static_cast<int32_t>(credential->credentialId), code = credential->code] {
        const int32_t result = host_.Cloud().CheckCredential(userId, credentialId, code);
        const std::shared_ptr<PeerSession> current = host_.FindSession(peerId);
        if (!current) return;
        if (result == 0) {
            AcceptPeer(*current);
        } else {
            RefusePeer(*current, SignInStatus::CredentialRefused);
        }
    });
}

std::shared_ptr<PeerSession> PeerSignIn::TakeConfirmationFor(uint64_t id) {
    // Sessions are tried in SessionsNamedBy's order. The first alive one waiting wins, and its
    // flag is cleared under its lock so a second answer finds none.
    for (const std::shared_ptr<PeerSession>& session : host_.SessionsNamedBy(id)) {
        std::lock_guard guard(session->lock);
        if (!session->alive || !session->pendingConfirmation) continue;
        session->pendingConfirmation = false;
        return session;
    }
    return nullptr;
}

bool PeerSignIn::TakePendingConfirmation(uint64_t id) { return TakeConfirmationFor(id) != nullptr; }

// Accept grants the access from the last hello; refuse sends RejectedByUser. False when no peer
// that id names is waiting.
bool PeerSignIn::AnswerConnection(uint64_t id, bool accept) {
    const std::shared_ptr<PeerSession> session = TakeConfirmationFor(id);
    if (!session) return false;
    if (accept) {
        AcceptPeer(*session);
    } else {
        RefusePeer(*session, SignInStatus::RejectedByUser);
    }
    return true;
}

}  // namespace vantric::service
