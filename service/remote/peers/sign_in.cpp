// The sign-in of a peer: its hello, password digest or account credential, and the
// decision by the Connectivity setting for LAN peers.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "common/byte_io.h"
#include "common/log.h"
#include "common/peer/session_messages.h"
#include "common/protocol/app_msg.h"
#include "common/utf16.h"
#include "service/remote/cloud/digests.h"
#include "service/remote/peers/peer_host.h"

namespace vantric::service {
namespace {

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

}  // namespace

void PeerHost::HandleSession(PeerSession& session, std::span<const uint8_t> message) {
    if (message.size() < 2) return;
    switch (static_cast<PeerSessionMsg>(message[1])) {
        case PeerSessionMsg::Hello:
            HandleHello(session, message);
            return;
        case PeerSessionMsg::Password:
            HandlePassword(session, message);
            return;
        case PeerSessionMsg::AccountCredential:
            HandleAccountCredential(session, message);
            return;
    }
}

void PeerHost::HandleHello(PeerSession& session, std::span<const uint8_t> message) {
    const std::optional<HelloMsg> hello = ParseHello(message);
    if (!hello) return;
    {
        std::lock_guard guard(session.lock);
        CopyToField(session.peer->name, hello->name);
    }
    if (PeerKindOf(session.peerId) == PeerKind::Lan) {
        DecideLanPeerAccess(session, hello->requestedAccess);
        return;
    }
    {
        std::lock_guard guard(session.lock);
        session.peer->requestedAccess = hello->requestedAccess;
    }
    const bool credentials = Settings().core.bGrantEasyAccess != 0 && !RecordText(Account().email).empty();
    Send(session.peerId, BuildSignInMethods(credentials));
}

void PeerHost::DecideLanPeerAccess(PeerSession& session, uint8_t requestedAccess) {
    {
        std::lock_guard guard(session.lock);
        session.peer->requestedAccess = requestedAccess;
    }
    const SettingsRecord settings = Settings();
    const bool allowed = InAllowList(settings, session.clientId);
    switch (static_cast<uint8_t>(settings.core.Connectivity)) {
        case static_cast<uint8_t>(ConnectivityMode::AllowAny):
            AcceptPeer(session);
            return;
        case static_cast<uint8_t>(ConnectivityMode::NeedConfirm):
            AskUser(session);
            return;
        case static_cast<uint8_t>(ConnectivityMode::NeedPassword):
            Send(session.peerId, BuildSignInMethods(false));
            return;
        case static_cast<uint8_t>(ConnectivityMode::AllowListOnly):
            allowed ? AcceptPeer(session) : RefusePeer(session, SignInStatus::Refused);
            return;
        case static_cast<uint8_t>(ConnectivityMode::AllowListElseConfirm):
            allowed ? AcceptPeer(session) : AskUser(session);
            return;
        case static_cast<uint8_t>(ConnectivityMode::AllowListElsePassword):
            if (allowed) {
                AcceptPeer(session);
            } else {
                Send(session.peerId, BuildSignInMethods(false));
            }
            return;
        default:
            RefusePeer(session, SignInStatus::Refused);
            return;
    }
}

void PeerHost::AskUser(PeerSession& session) {
    ClientRecord record{};
    {
        std::lock_guard guard(session.lock);
        session.pendingConfirmation = true;
        record.clientId = session.clientId;
        CopyToField(record.name, FieldText(session.peer->name));
    }
    Send(session.peerId, BuildSignInStatus(SignInStatus::AwaitingConfirmation));
    SendToApp(static_cast<uint16_t>(AppMsg::ConfirmConnection),
              std::span(reinterpret_cast<const uint8_t*>(&record), sizeof record));
}

void PeerHost::AcceptPeer(PeerSession& session) {
    std::vector<uint8_t> connected(kClientConnectedPayloadSize, 0);
    {
        std::lock_guard guard(session.lock);
        if (!session.alive) return;
        session.peer->grantedAccess = session.peer->requestedAccess.load();
        session.accessDecided = true;
        session.pendingConfirmation = false;
        session.wrongPasswords = 0;
        CopyToField(reinterpret_cast<char16_t*>(connected.data()), 256, FieldText(session.peer->name));
    }
    Send(session.peerId, BuildSignInStatus(SignInStatus::Accepted));
    SendToApp(static_cast<uint16_t>(AppMsg::ClientConnected), connected);
    SendPeersInfo();
}

void PeerHost::RefusePeer(PeerSession& session, SignInStatus status) {
    {
        std::lock_guard guard(session.lock);
        if (!session.alive) return;
        session.peer->grantedAccess = static_cast<uint8_t>(PeerAccess::Refused);
        session.accessDecided = true;
    }
    Send(session.peerId, BuildSignInStatus(status));
}

void PeerHost::HandlePassword(PeerSession& session, std::span<const uint8_t> message) {
    const std::optional<PasswordMsg> password = ParsePassword(message);
    if (!password) return;
    const std::string secret = HostPassword(PeerKindOf(session.peerId), Settings(), Connection());
    uint8_t digest[256] = {};
    uint32_t digestLength = sizeof digest;
    const bool hashed = !secret.empty() &&
                        !Sha256Digest(reinterpret_cast<const uint8_t*>(secret.data()),
                                      static_cast<uint32_t>(secret.size()), digest, digestLength);
    const bool match = hashed && password->complete && password->digest.size() == digestLength &&
                       CRYPTO_memcmp(password->digest.data(), digest, digestLength) == 0;
    OPENSSL_cleanse(digest, sizeof digest);
    if (match) {
        AcceptPeer(session);
        return;
    }
    bool tooMany;
    {
        std::lock_guard guard(session.lock);
        tooMany = ++session.wrongPasswords >= kMaxWrongPasswords;
    }
    if (secret.empty()) VLOG_WARN("peers", "password sign-in refused: no password is set");
    RefusePeer(session, SignInStatus::WrongPassword);
    if (tooMany) {
        VLOG_WARN("peers", "peer %llx sent %d wrong passwords; disconnecting it",
                  static_cast<unsigned long long>(session.peerId), kMaxWrongPasswords);
        DisconnectPeerAsync(session.peerId);
    }
}

void PeerHost::HandleAccountCredential(PeerSession& session, std::span<const uint8_t> message) {
    const std::optional<AccountCredentialMsg> credential = ParseAccountCredential(message);
    if (!credential) return;
    if (Settings().core.bGrantEasyAccess == 0) {
        RefusePeer(session, SignInStatus::EasyAccessOff);
        return;
    }
    const AccountRecord account = Account();
    if (RecordText(account.email).empty() || credential->codeLength > kMaxCredentialCodeBytes ||
        static_cast<int32_t>(credential->userId) != account.id || !context_.checkPeerCredential) {
        RefusePeer(session, SignInStatus::CredentialRefused);
        return;
    }
    RunWorker([this, peerId = session.peerId, userId = static_cast<int32_t>(credential->userId),
               credentialId = static_cast<int32_t>(credential->credentialId), code = credential->code] {
        const int32_t result = context_.checkPeerCredential(userId, credentialId, code);
        const std::shared_ptr<PeerSession> current = FindSession(peerId);
        if (!current) return;
        if (result == 0) {
            AcceptPeer(*current);
        } else {
            RefusePeer(*current, SignInStatus::CredentialRefused);
        }
    });
}

bool PeerHost::TakePendingConfirmation(uint64_t peerId) {
    const std::shared_ptr<PeerSession> session = FindSession(peerId);
    if (!session) return false;
    std::lock_guard guard(session->lock);
    if (!session->alive || !session->pendingConfirmation) return false;
    session->pendingConfirmation = false;
    return true;
}

void PeerHost::AnswerConnection(uint64_t peerId, bool accept) {
    if (!TakePendingConfirmation(peerId)) return;
    const std::shared_ptr<PeerSession> session = FindSession(peerId);
    if (!session) return;
    if (accept) {
        AcceptPeer(*session);
    } else {
        RefusePeer(*session, SignInStatus::RejectedByUser);
    }
}

}  // namespace vantric::service
