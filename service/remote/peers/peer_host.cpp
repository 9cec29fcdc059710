/*
 * Hosts the remote-desktop peers. The four free callbacks pass the library's events through an
 * atomically stored global pointer to PeerHost. A new peer gets a PeerSession whose inbox the data
 * callback fills. When the peer opens, a session thread starts; when it is freed, its session is
 * marked ended, its cameras are set aside and its thread goes to the reaper. Sessions are kept by
 * peer id under sessionsLock_, and superseded ones wait aside until freed. Side work that may
 * block runs on counted detached workers, so Stop can wait for them.
 */
#include "service/remote/peers/peer_host.h"

#include <algorithm>

#include "base/byte_io.h"
#include "base/log.h"
#include "common/peer/discovery_messages.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "common/protocol/ui_app_msg.h"
#include "platform/sync/named_thread.h"

namespace vantric::service {
namespace {

// Null until Install. Each callback reads it per call, and the destructor clears it only while it
// still points at that host.
std::atomic<PeerHost*> g_host{nullptr};

}  // namespace

int OnRtcSendSignal(RtcPeer* peer, const char* text, uint32_t length) {
    PeerHost* host = g_host.load();
    // Without a host, signalling reports -2, while data and allocation report 0.
    return host ? host->SendSignal(peer, text, length) : -2;
}

int OnRtcData(RtcPeer* peer, const uint8_t* bytes, uint32_t length) {
    PeerHost* host = g_host.load();
    return host ? host->Data(peer, bytes, length) : 0;
}

void OnRtcPeerState(RtcPeer* peer, int state) {
    if (PeerHost* host = g_host.load()) host->PeerState(peer, state);
}

int OnRtcPeerAlloc(RtcPeer* peer, int create) {
    PeerHost* host = g_host.load();
    return host ? host->PeerAlloc(peer, create) : 0;
}

PeerHost::PeerHost(PeerHostContext context)
    : context_(std::move(context)),
      projector_(context_.pipe, context_.launchProjector,
                 [this](uint64_t peerId, std::span<const uint8_t> bytes) { Send(peerId, bytes); }) {}

PeerHost::~PeerHost() {
    // Stop runs before uninstalling, so callbacks still reach this host while its threads wind
    // down. The compare-exchange leaves any other installed host in place.
    Stop();
    PeerHost* self = this;
    g_host.compare_exchange_strong(self, nullptr);
}

void PeerHost::Install() { g_host.store(this); }

void PeerHost::SetInput(PeerInputTarget* input) { input_.store(input); }

PeerInputTarget& PeerHost::Input() const {
    PeerInputTarget* input = input_.load();
    // A missing input target yields the do-nothing object, so callers never test for null.
    return input ? *input : NullObject<PeerInputTarget>();
}

void PeerHost::SetCloudAccount(CloudAccountPort* cloud) { cloud_.store(cloud); }

CloudAccountPort& PeerHost::Cloud() const {
    CloudAccountPort* cloud = cloud_.load();
    return cloud ? *cloud : NullObject<CloudAccountPort>();
}

int PeerHost::SendSignal(RtcPeer* peer, const char* text, uint32_t length) {
    const uint64_t peerId = peer->peerId;
    // Relay peers send their id's low 32 bits big-endian, then the text (id 0x100000005 gives 00
    // 00 00 05). Cloud peers' signals are dropped with success, and LAN peers fall through to a
    // datagram.
    switch (PeerKindOf(peerId)) {
        case PeerKind::Relay: {
            std::vector<uint8_t> bytes;
            ByteWriter w(bytes);
            w.U32Be(static_cast<uint32_t>(peerId));
            w.Bytes(text, length);
            return context_.relay->Send(bytes) ? 0 : -2;
        }
        case PeerKind::Cloud: return 0;
        case PeerKind::Lan: break;
    }
    const std::optional<sockaddr_in> to = context_.lanPeers->LanPeerAddress(peerId);
    // An unknown LAN address skips sending without a log; only a failed datagram is logged, and 0
    // is returned in both cases.
    if (to && !context_.lanPeers->SendLanDatagram(*to, BuildSignal(std::string_view(text, length))))
        VLOG_WARN("peers", "a signalling datagram to a LAN viewer was not sent");
    return 0;
}

int PeerHost::Data(RtcPeer* peer, const uint8_t* bytes, uint32_t length) {
    // messageQueue is the session inbox set by PeerAlloc and cleared when the peer is freed, so
    // data arriving after the free is dropped.
    auto* inbox = static_cast<PeerInbox*>(peer->messageQueue);
    if (!inbox) return 0;
    inbox->queue.Push(bytes, length);
    if (inbox->data.valid()) inbox->data.Set();
    return 0;
}

void PeerHost::PeerState(RtcPeer* peer, int state) {
    // Every close is recorded for the LAN watcher; only an open goes on to start the session
    // thread.
    if (state == kRtcPeerClosed) NotePeerEnded(peer->peerId);
    if (state != kRtcPeerOpen) return;
    std::lock_guard guard(sessionsLock_);
    auto it = sessions_.find(peer->peerId);
    // The thread starts once per session, and only for the peer object the session was made for,
    // so a stale peer under a reused id starts nothing.
    if (it == sessions_.end() || it->second->peer != peer || it->second->threadStarted) return;
    std::shared_ptr<PeerSession> session = it->second;
    if (!session->inbox.data.valid() || !session->endEvent.valid()) return;  // logged when the session was made
    session->thread = platform::StartThread("peer session", [this, session] { RemotePeerThread(session); });
    if (!session->thread.joinable()) return;
    session->threadStarted = true;
    // threadStarted is set only after a successful start, so a later open can try again after a
    // failure.
    peer->readerThread = &session->thread;
}

int PeerHost::PeerAlloc(RtcPeer* peer, int create) {
    if (create) {
        auto session = std::make_shared<PeerSession>(peer);
        // LAN peers record their source address, which the per-address waiting bound uses.
        if (PeerKindOf(peer->peerId) == PeerKind::Lan)
            if (const std::optional<sockaddr_in> from = context_.lanPeers->LanPeerAddress(peer->peerId))
                session->address = from->sin_addr.s_addr;
        peer->messageQueue = &session->inbox;
        {
            std::lock_guard guard(sessionsLock_);
            std::shared_ptr<PeerSession>& slot = sessions_[peer->peerId];
            // A peer of the same id that ended is freed later; until then it waits aside.
            if (slot) endingSessions_.push_back(std::move(slot));
            slot = session;
        }
        // Runs after the lock is released and may end a waiting peer to stay within
        // kMaxWaitingPeers and kMaxWaitingPerAddress.
        MakeRoomForNewPeer(*session);
        return 0;
    }
    std::shared_ptr<PeerSession> session;
    {
        std::lock_guard guard(sessionsLock_);
        auto it = sessions_.find(peer->peerId);
        // On free, the session is either the current one for the id (same peer object) or one of
        // the set-aside ones; a peer found in neither is ignored.
        if (it != sessions_.end() && it->second->peer == peer) {
            session = std::move(it->second);
            sessions_.erase(it);
        } else {
            auto ending = std::find_if(endingSessions_.begin(), endingSessions_.end(),
                                       [peer](const std::shared_ptr<PeerSession>& s) { return s->peer == peer; });
            if (ending == endingSessions_.end()) return 0;
            session = std::move(*ending);
            endingSessions_.erase(ending);
        }
    }
    // The session is marked ended first. Then, under its lock, alive is cleared, any pending
    // confirmation is taken and the camera list moves into camerasLeft, where End finds it.
    session->stopping = true;
    session->ended.Set();
    bool asked = false;
    {
        std::lock_guard guard(session->lock);
        session->alive = false;
        asked = session->pendingConfirmation;
        session->pendingConfirmation = false;
        if (RtcCameraList* cameras = peer->cameras) {
            std::lock_guard camerasGuard(cameras->lock);
            session->camerasLeft.swap(cameras->entries);
        }
        // Detaching the queue here stops Data from pushing into this inbox afterwards.
        peer->messageQueue = nullptr;
        peer->readerThread = nullptr;
    }
    // This runs on the library's loop thread: a session thread still busy with a reply must
    // not hold up every other peer, so another thread joins it.
    reaper_.Add(std::move(session->thread));
    // The user's question about this party is withdrawn; the pipe may block, the loop may not.
    if (asked) RunWorker([this, clientId = session->clientId] { TellAppPartyLeft(clientId); });
    return 0;
}

void PeerHost::TellAppPartyLeft(uint64_t clientId) const {
    std::vector<uint8_t> payload;
    // The payload is the client id as 8 little-endian bytes.
    ByteWriter(payload).U64Le(clientId);
    SendToApp(static_cast<uint16_t>(AppMsg::PartyLeft), payload);
}

std::shared_ptr<PeerSession> PeerHost::FindSession(uint64_t peerId) const {
    std::lock_guard guard(sessionsLock_);
    auto it = sessions_.find(peerId);
    return it == sessions_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<PeerSession>> PeerHost::SessionsNamedBy(uint64_t id) const {
    std::vector<std::shared_ptr<PeerSession>> named;
    std::lock_guard guard(sessionsLock_);
    // The session whose peer id equals id comes first, followed by the others whose client id
    // equals it, with no duplicates.
    if (const auto same = sessions_.find(id); same != sessions_.end()) named.push_back(same->second);
    for (const auto& [peerId, session] : sessions_)
        if (peerId != id && session->clientId == id) named.push_back(session);
    return named;
}

platform::Event& PeerHost::StopEvent() { return stopEvent_; }

void PeerHost::Send(uint64_t peerId, std::span<const uint8_t> bytes) const { context_.channel->Send(peerId, bytes); }

void PeerHost::Send(const PeerSession& session, std::span<const uint8_t> bytes) const {
    // Nothing is sent once the session's peer has ended.
    if (!session.PeerEnded()) Send(session.peerId, bytes);
}

void PeerHost::SendToApp(uint16_t type, std::span<const uint8_t> payload) const {
    if (!context_.pipe) return;
    uint32_t replyLength = 0;
    // No reply buffer is passed: this is a one-way notice, only logged when undelivered.
    if (context_.pipe->Send(kAppPipe, type, payload.data(), static_cast<uint32_t>(payload.size()), nullptr, 0,
                            replyLength) != 0)
        VLOG_INFO("peers", "message %u to the desktop app not delivered", type);
}

void PeerHost::SendPeersInfo() const {
    if (!context_.sendPeersInfo) return;
    const std::string info = context_.channel->PeersInfo(kPeersInfoMaxBytes);
    // The info is asked for within kPeersInfoMaxBytes and forwarded only if it also fits one pipe
    // message after its header; otherwise nothing is sent.
    if (info.size() <= MaxPipeMessageSize() - kPipeMessageHeaderSize) context_.sendPeersInfo(info);
}

SettingsRecord PeerHost::Settings() const {
    if (context_.readSettings) return context_.readSettings();
    SettingsRecord record;
    InitSettingsRecord(record);
    // Without a settings reader, defaults are used, except that Connectivity is BlockAll.
    record.core.Connectivity = ConnectivityMode::BlockAll;
    return record;
}

std::optional<uint64_t> PeerHost::ProjectorPeer() const { return projector_.Peer(); }

bool PeerHost::TakePendingConfirmation(uint64_t id) { return signIn_.TakePendingConfirmation(id); }

bool PeerHost::AnswerConnection(uint64_t id, bool accept) { return signIn_.AnswerConnection(id, accept); }

void PeerHost::RunWorker(std::function<void()> work) {
    {
        std::lock_guard guard(workersLock_);
        // The counter rises before the thread exists, so Stop cannot see zero while a worker is
        // being started.
        ++workers_;
    }
    auto body = [this, work = std::move(work)] {
        work();
        std::lock_guard guard(workersLock_);
        if (--workers_ == 0) workersDone_.notify_all();
    };
    // If the thread cannot start, the work never runs and its count is taken back at once.
    if (!platform::StartDetachedThread("peer worker", std::move(body))) {
        std::lock_guard guard(workersLock_);
        if (--workers_ == 0) workersDone_.notify_all();
    }
}

void PeerHost::DisconnectPeer(uint64_t peerId) {
    // The channel pointer and the id are copied into the worker, which runs the disconnect off the
    // caller's thread.
    RunWorker([channel = context_.channel, peerId] { channel->Disconnect(peerId); });
}

}  // namespace vantric::service
