/*
 * Runs the data-channel engine behind the library's exports. One GLib main loop on its own thread
 * does all signalling and peer life-cycle work; exports called from other threads either read
 * shared state under mutex_ or Post a task to that loop. Each peer joins a PeerLink to an RtcPeer
 * record handed to the host, and its signalling texts pass through a SignalSession that orders,
 * acknowledges and resends them. EndPeer removes a peer from peers_, sets its events and runs the
 * callbacks; a later Tick frees it in FinishPeer. Stop ends every peer and quits the loop once
 * none is left.
 */
#include "engine.h"

#include <glib.h>
#include <gst/gst.h>
#include <json/json.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/log_limit.h"
#include "base/queue_handover.h"
#include "base/utf16.h"
#include "peer_link.h"
#include "signal_session.h"

namespace vantric::channel {
namespace {

constexpr char kLog[] = "channel";
// The loop's timer interval. Each tick finishes ended peers, resends signalling texts that are
// due, and checks open timeouts and liveness.
constexpr guint kTickMs = 100;
// Messages that arrive before the remote certificate was checked wait, up to this many.
constexpr size_t kMaxEarlyMessages = 256;
// Remote candidates that arrive before the remote description wait, up to this many.
constexpr size_t kMaxHeldCandidates = 64;

// Joins two 32-bit draws into 64 bits and prints them as 16 lowercase hex digits; the 17-byte
// buffer also holds the NUL. Each peer this side calls gets one as its session id.
std::string NewSessionId() {
    std::random_device device;
    const uint64_t value = (static_cast<uint64_t>(device()) << 32) | device();
    char text[17];
    snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// The engine's state for one peer. Link events find the peer through `serial` rather than a
// pointer. FindBySerial searches only peers_, which EndPeer erases from, so an event that arrives
// late for an ended or replaced peer finds nothing.
struct Engine::Peer {
    uint64_t serial = 0;
    RtcPeer* record = nullptr;
    bool caller = false;
    std::shared_ptr<PeerLink> link;
    std::chrono::steady_clock::time_point created;

    // Loop thread only.
    std::optional<SignalSession> signalling;
    // The pieces of the remote description, joined in part order until every part has arrived.
    std::string remoteSdp;
    uint32_t remoteParts = 0;
    bool remoteApplied = false;
    // Remote candidates that arrive before the remote description is applied; they are added right
    // after it.
    std::vector<SignalMessage> heldRemoteCandidates;
    bool descriptionSent = false;
    // Local candidates gathered before the description went out; they are queued right behind it.
    std::vector<SignalMessage> heldLocalCandidates;
    // When the last liveness probe went out, so that probes are spaced at least heartbeatInterval
    // apart.
    std::chrono::steady_clock::time_point lastAsked;
    std::chrono::steady_clock::time_point endedAt;
    // Whether the peer was open when it ended; this picks which wait FinishClosedPeers uses.
    bool endedOpen = false;

    // Guarded by the engine's mutex_.
    bool open = false;
    // Taken out and called once, each, by EndPeer.
    std::vector<RtcConnectionLostCallback> lostCallbacks;

    // Set by EndPeer. Deliver reads it on streaming threads and the send loops read it, so both
    // stop as soon as the peer ends.
    std::atomic<bool> ending{false};

    // Message delivery, in order, starts once the remote certificate was checked.
    std::mutex deliverMutex;
    // Until HandleOpen sets this, Deliver keeps messages in `early`.
    bool verified = false;
    std::deque<std::vector<uint8_t>> early;
};

// Fails early, writing `error`, when GStreamer does not start or its webrtcbin element is missing.
// `error` is written without a null check, so callers must pass one.
std::shared_ptr<Engine> Engine::Start(EngineCallbacks callbacks, EngineOptions options, std::string* error) {
    GError* gstError = nullptr;
    if (!gst_init_check(nullptr, nullptr, &gstError)) {
        *error = std::string("GStreamer does not start: ") + (gstError ? gstError->message : "");
        g_clear_error(&gstError);
        return nullptr;
    }
    if (GstElementFactory* factory = gst_element_factory_find("webrtcbin")) {
        gst_object_unref(factory);
    } else {
        *error = "webrtcbin is not installed (GStreamer bad plug-ins)";
        return nullptr;
    }
    std::shared_ptr<Engine> engine(new Engine(callbacks, options));
    // The loop thread keeps the engine alive until its loop ends.
    std::thread([engine] { engine->RunLoop(); }).detach();
    return engine;
}

// The engine's own context means its sources run only where RunLoop iterates them, on the loop
// thread.
Engine::Engine(EngineCallbacks callbacks, EngineOptions options)
    : callbacks_(callbacks), options_(options), event_(callbacks.event) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
}

Engine::~Engine() {
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

// Makes the engine's context the thread default, so sources created on this thread with the
// default context attach to it. After the loop quits, the timer is removed. stopped_ is then set
// under stoppedMutex_, which wakes WaitStopped.
void Engine::RunLoop() {
    g_main_context_push_thread_default(context_);
    GSource* timer = g_timeout_source_new(kTickMs);
    g_source_set_callback(
        timer,
        [](gpointer self) -> gboolean {
            static_cast<Engine*>(self)->Tick();
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(timer, context_);
    g_main_loop_run(loop_);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context_);
    std::lock_guard lock(stoppedMutex_);
    stopped_ = true;
    stoppedCondition_.notify_all();
}

// Runs `task` on the loop thread as a one-shot idle source at default priority. The heap copy is
// deleted in the destroy notify, so it is freed whether the task ran or the source was destroyed
// without running.
void Engine::Post(std::function<void()> task) {
    auto* posted = new std::function<void()>(std::move(task));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            TakeOver(data);
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        posted,
        [](gpointer data) {
            TakeOver(data);
            delete static_cast<std::function<void()>*>(data);
        });
    HandOver(posted);
    g_source_attach(source, context_);
    g_source_unref(source);
}

void Engine::Stop() {
    // Runs on the loop. stopping_ makes HandleSignal ignore new texts. The peers are copied first
    // because EndPeer takes mutex_ itself and erases from peers_. If no peer was left,
    // QuitWhenIdle quits at once; otherwise the last FinishPeer quits the loop.
    Post([this] {
        stopping_ = true;
        std::vector<PeerPtr> peers;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, peer] : peers_) peers.push_back(peer);
        }
        for (const PeerPtr& peer : peers) EndPeer(peer, "the engine stops");
        QuitWhenIdle();
    });
}

// True once RunLoop has left the loop; false if `timeout` passed first.
bool Engine::WaitStopped(std::chrono::milliseconds timeout) {
    std::unique_lock lock(stoppedMutex_);
    return stoppedCondition_.wait_for(lock, timeout, [this] { return stopped_; });
}

// Quits only when stopping, with no peer waiting to be finished and none in peers_. finishing_ has
// no lock, so this runs on the loop thread only.
void Engine::QuitWhenIdle() {
    if (!stopping_ || !finishing_.empty()) return;
    std::lock_guard lock(mutex_);
    if (peers_.empty()) g_main_loop_quit(loop_);
}

// Adds 1 to the eventfd counter; a negative fd stands for no event. A failed write is only logged.
void Engine::SetEvent(int fd) {
    if (fd < 0) return;
    const uint64_t one = 1;
    if (write(fd, &one, sizeof(one)) != sizeof(one)) {
        VLOG_WARN(kLog, "setting an event failed: %s", strerror(errno));
    }
}

// eventMutex_ orders this against ForgetEvent. Once ForgetEvent returns, the caller's fd is never
// written again, so the caller may close it.
void Engine::SetCallerEvent() {
    std::lock_guard lock(eventMutex_);
    SetEvent(event_);
}

void Engine::ForgetEvent() {
    std::lock_guard lock(eventMutex_);
    event_ = -1;
}

// A linear scan under mutex_. It returns null once the peer has ended, since EndPeer takes it out
// of peers_.
Engine::PeerPtr Engine::FindBySerial(uint64_t serial) {
    std::lock_guard lock(mutex_);
    for (auto& [id, peer] : peers_) {
        if (peer->serial == serial) return peer;
    }
    return nullptr;
}

// ---- peers -----------------------------------------------------------------------------

Engine::PeerPtr Engine::CreatePeer(uint64_t peerId, uint64_t clientId, bool caller, std::string sid) {
    // Runs on the loop thread only, both from HandleSignal and from tasks posted by
    // CreateCallerPeer. Nothing else inserts peers, so the maxPeers check still holds when the
    // peer is added further down. The ICE list is copied, so later updates apply only to later
    // peers. It returns null on failure; only the StartAsCaller failure leaves a peer behind,
    // which is then ended.
    LinkSettings settings;
    {
        std::lock_guard lock(mutex_);
        if (peers_.size() >= options_.maxPeers) {
            VLOG_WARN_LIMITED(kLog, "peer refused: %zu peers already", peers_.size());
            return nullptr;
        }
        settings.ice = iceServers_;
    }
    settings.loopbackOnly = options_.loopbackOnly;
    settings.relayOnly = options_.relayOnly;

    auto peer = std::make_shared<Peer>();
    peer->caller = caller;
    peer->created = std::chrono::steady_clock::now();
    peer->signalling.emplace(std::move(sid), options_.resendInterval, options_.maxSends, caller);
    {
        std::lock_guard lock(mutex_);
        peer->serial = nextSerial_++;
    }
    const uint64_t serial = peer->serial;
    Peer* raw = peer.get();

    // Every link event except messages is posted to the loop with the serial rather than the peer.
    // State is therefore only touched on the loop, and events of ended peers are dropped.
    LinkEvents events;
    events.localDescription = [this, serial](std::string sdp) {
        Post([this, serial, sdp = std::move(sdp)]() mutable { HandleLocalDescription(serial, std::move(sdp)); });
    };
    events.candidate = [this, serial](uint32_t mline, std::string candidate) {
        Post([this, serial, mline, candidate = std::move(candidate)]() mutable {
            HandleLocalCandidate(serial, mline, std::move(candidate));
        });
    };
    events.channelOpen = [this, serial] { Post([this, serial] { HandleOpen(serial); }); };
    events.connectionChanged = [this, serial] { Post([this, serial] { HandleConnectionChange(serial); }); };
    events.failed = [this, serial](std::string reason) {
        Post([this, serial, reason = std::move(reason)] {
            if (PeerPtr p = FindBySerial(serial)) EndPeer(p, reason);
        });
    };
    // The peer outlives its link's streaming threads: FinishPeer stops the link first.
    events.message = [this, raw](const uint8_t* bytes, size_t size) { Deliver(*raw, bytes, size); };

    std::string error;
    peer->link = PeerLink::Create(settings, std::move(events), &error);
    if (!peer->link) {
        VLOG_ERROR(kLog, "peer not created: %s", error.c_str());
        return nullptr;
    }

    // Access starts out refused. The record, its camera list and its name lock belong to the
    // engine and are freed in FinishPeer.
    auto* record = new RtcPeer();
    record->grantedAccess = kRtcAccessRefused;
    record->requestedAccess = kRtcAccessRefused;
    record->clientId = clientId;
    record->peerId = peerId;
    record->endEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    record->dataEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    record->cameras = new RtcCameraList();
    record->nameLock = new std::mutex();
    peer->record = record;
    // The host's allocation callback has not run yet, so the failed record is undone here and the
    // host never sees it.
    if (record->endEvent < 0 || record->dataEvent < 0) {
        VLOG_ERROR(kLog, "peer not created: eventfd failed: %s", strerror(errno));
        peer->link->Stop();
        if (record->endEvent >= 0) close(record->endEvent);
        if (record->dataEvent >= 0) close(record->dataEvent);
        delete record->cameras;
        delete record->nameLock;
        delete record;
        return nullptr;
    }

    // The host gets the record before the peer enters peers_, so no export can return a record the
    // host has not seen.
    if (callbacks_.peerAlloc) callbacks_.peerAlloc(record, 1);
    {
        std::lock_guard lock(mutex_);
        peers_[peerId] = peer;
    }
    // A calling peer starts its offer now, and its description comes back through the
    // localDescription event. An answering peer waits for AcceptOffer in ApplySignal.
    if (caller) {
        if (!peer->link->StartAsCaller(&error)) {
            // The peer is already in peers_ and known to the host, so it goes through EndPeer and
            // is finished later like any other peer.
            EndPeer(peer, error);
            return nullptr;
        }
    }
    return peer;
}

// Picks the id under mutex_ from a counter's low 32 bits, putting the cloud tag in the high half
// for cloud peers. With the counter at 5, a cloud peer gets 0xFFFFFFFF00000005 and a LAN peer gets
// 5. Zero, the failure value, is skipped, as are ids in use. The peer is made later on the loop,
// so the id may not exist yet when this returns; if creation fails, it never appears.
uint64_t Engine::CreateCallerPeer(bool cloud) {
    uint64_t peerId = 0;
    {
        std::lock_guard lock(mutex_);
        do {
            const uint64_t low = nextCallerId_++ & 0xFFFFFFFFu;
            peerId = cloud ? (uint64_t{kRtcCloudPeerIdTag} << 32) | low : low;
        } while (peerId == 0 || peers_.count(peerId));
    }
    Post([this, peerId] { CreatePeer(peerId, 0, true, NewSessionId()); });
    return peerId;
}

// Ends a peer at most once: a second call, or a call for a peer already replaced under the same
// id, finds no match and returns. The peer first leaves peers_, so exports stop finding it. Then
// come, in order, the ending flag, the end event, the lost callbacks, the closed state, the
// caller's event and the channel close. The record stays valid in finishing_ until FinishPeer.
void Engine::EndPeer(const PeerPtr& peer, const std::string& reason) {
    std::vector<RtcConnectionLostCallback> lost;
    {
        std::lock_guard lock(mutex_);
        auto it = peers_.find(peer->record->peerId);
        if (it == peers_.end() || it->second != peer) return;  // ended already
        peers_.erase(it);
        lost = std::move(peer->lostCallbacks);
        // A moved-from vector is left in an unspecified state, so it is cleared explicitly.
        peer->lostCallbacks.clear();
        peer->endedOpen = peer->open;
        peer->open = false;
    }
    VLOG_INFO(kLog, "peer %016llx ends: %s", static_cast<unsigned long long>(peer->record->peerId), reason.c_str());
    peer->ending = true;
    SetEvent(peer->record->endEvent);
    for (RtcConnectionLostCallback callback : lost) callback(peer->record->peerId);
    if (callbacks_.peerState) callbacks_.peerState(peer->record, kRtcPeerClosed);
    SetCallerEvent();

    peer->link->CloseChannel();
    peer->endedAt = std::chrono::steady_clock::now();
    finishing_.insert(peer);
}

// Works on a copy because FinishPeer erases from finishing_. A peer that was open waits for the
// other side's close, at most closeWait. A peer that never opened waits closeDelay.
void Engine::FinishClosedPeers(std::chrono::steady_clock::time_point now) {
    const std::vector<PeerPtr> finishing(finishing_.begin(), finishing_.end());
    for (const PeerPtr& peer : finishing) {
        const auto waited = now - peer->endedAt;
        const bool closed = peer->endedOpen ? peer->link->OtherSideClosed() || waited >= options_.closeWait
                                            : waited >= options_.closeDelay;
        if (closed) FinishPeer(peer);
    }
}

void Engine::FinishPeer(const PeerPtr& peer) {
    // Must come before the record is freed, because the message callback holds the raw Peer and
    // its record.
    peer->link->Stop();  // no streaming thread touches the peer after this
    // Following the header's contract, the allocation callback with 0 comes last, right before the
    // record is freed.
    if (callbacks_.peerAlloc) callbacks_.peerAlloc(peer->record, 0);
    close(peer->record->endEvent);
    close(peer->record->dataEvent);
    delete peer->record->cameras;
    delete peer->record->nameLock;
    delete peer->record;
    peer->record = nullptr;
    finishing_.erase(peer);
    QuitWhenIdle();
}

// Sets the end event before returning, as RTCDisconnectPeer promises, and posts the rest to the
// loop. An unknown id is ignored.
void Engine::Disconnect(uint64_t peerId) {
    PeerPtr peer;
    {
        std::lock_guard lock(mutex_);
        auto it = peers_.find(peerId);
        if (it == peers_.end()) return;
        peer = it->second;
    }
    SetEvent(peer->record->endEvent);
    Post([this, peer] { EndPeer(peer, "disconnected by this side"); });
}

// ---- signalling ------------------------------------------------------------------------

int Engine::MessageFromPeer(uint64_t clientId, uint64_t peerId, std::string_view text) {
    // Decoding happens on the calling thread, so a malformed text gets -1 at once. A text that
    // decodes returns 0 even if the loop later ignores it.
    auto message = DecodeSignal(text);
    if (!message) {
        VLOG_WARN_LIMITED(kLog, "signalling text dropped: not a signalling object");
        return -1;
    }
    Post([this, clientId, peerId, message = std::move(*message)]() mutable {
        HandleSignal(clientId, peerId, std::move(message));
    });
    return 0;
}

// Ignored while stopping. A session opens only with part 0 of an offer at seq 0.
void Engine::HandleSignal(uint64_t clientId, uint64_t peerId, SignalMessage message) {
    if (stopping_) return;
    PeerPtr peer;
    {
        std::lock_guard lock(mutex_);
        if (auto it = peers_.find(peerId); it != peers_.end()) peer = it->second;
    }
    const bool opensSession = message.type == SignalType::Offer && message.seq == 0 && message.part == 0;
    // A different session id for a known peer replaces that peer only when this side answers, the
    // peer is not open, and the text opens a session. Any other text with a stranger sid is
    // dropped.
    if (peer && message.sid != peer->signalling->sid()) {
        // A new session for a known id restarts a peer that has not opened yet.
        bool open;
        {
            std::lock_guard lock(mutex_);
            open = peer->open;
        }
        if (peer->caller || open || !opensSession) return;
        EndPeer(peer, "the remote side started again");
        peer = nullptr;
    }
    if (!peer) {
        // Only the first part of an offer makes a peer; anything else waits for it (the
        // sender repeats what is not acknowledged).
        if (!opensSession) return;
        peer = CreatePeer(peerId, clientId, false, message.sid);
        if (!peer) return;
    }
    // The replies from Receive go out first. The texts it releases in order are then applied one
    // by one, stopping as soon as one of them has ended the peer.
    SignalSession::Received received = peer->signalling->Receive(std::move(message));
    SendTexts(peer, received.replies);
    for (const SignalMessage& due : received.inOrder) {
        if (peer->ending) return;
        ApplySignal(peer, due);
    }
}

void Engine::ApplySignal(const PeerPtr& peer, const SignalMessage& message) {
    std::string error;
    switch (message.type) {
        case SignalType::Offer:
        case SignalType::Answer: {
            // An offer is expected only by an answering peer, and an answer only by a calling
            // peer. Parts must arrive once each, in order 0, 1, 2 and so on; with parts == 3 the
            // description is applied when the third arrives.
            const bool expected = (message.type == SignalType::Offer) != peer->caller;
            if (!expected || peer->remoteApplied || message.part != peer->remoteParts) {
                EndPeer(peer, "unexpected session description");
                return;
            }
            peer->remoteSdp += message.sdp;
            if (++peer->remoteParts < message.parts) return;
            const bool applied = peer->caller ? peer->link->AcceptAnswer(peer->remoteSdp, &error)
                                              : peer->link->AcceptOffer(peer->remoteSdp, &error);
            if (!applied) {
                EndPeer(peer, error);
                return;
            }
            peer->remoteApplied = true;
            // Candidates held before the description are added now that it is applied.
            for (const SignalMessage& held : peer->heldRemoteCandidates) {
                peer->link->AddRemoteCandidate(held.mline, held.candidate);
            }
            peer->heldRemoteCandidates.clear();
            return;
        }
        case SignalType::Candidate:
            if (message.candidate.empty()) return;
            if (peer->remoteApplied) {
                peer->link->AddRemoteCandidate(message.mline, message.candidate);
            } else if (peer->heldRemoteCandidates.size() < kMaxHeldCandidates) {
                peer->heldRemoteCandidates.push_back(message);
            } else {
                VLOG_WARN_LIMITED(kLog, "remote ICE candidate dropped: too many before the description");
            }
            return;
        case SignalType::Ack: return;
    }
}

// Splits the description into parts that each fit a signalling text; an empty result means it
// cannot be split so. Held local candidates are queued behind it, and after that, new candidates
// go out directly.
void Engine::HandleLocalDescription(uint64_t serial, std::string sdp) {
    PeerPtr peer = FindBySerial(serial);
    if (!peer) return;
    std::vector<SignalMessage> messages =
        SplitDescription(peer->caller ? SignalType::Offer : SignalType::Answer, peer->signalling->sid(), sdp);
    if (messages.empty()) {
        EndPeer(peer, "the local description does not fit the signalling texts");
        return;
    }
    messages.insert(messages.end(), peer->heldLocalCandidates.begin(), peer->heldLocalCandidates.end());
    peer->heldLocalCandidates.clear();
    peer->descriptionSent = true;
    SendTexts(peer, peer->signalling->Queue(std::move(messages), std::chrono::steady_clock::now()));
}

void Engine::HandleLocalCandidate(uint64_t serial, uint32_t mline, std::string candidate) {
    PeerPtr peer = FindBySerial(serial);
    if (!peer) return;
    {
        std::lock_guard lock(mutex_);
        // Once the channel is open, newly gathered candidates are no longer sent.
        if (peer->open) return;
    }
    SignalMessage message;
    message.type = SignalType::Candidate;
    message.sid = peer->signalling->sid();
    message.seq = UINT32_MAX;  // sized with the widest seq; Queue numbers it
    message.mline = mline;
    message.candidate = std::move(candidate);
    // Measured with the widest seq, so the text still fits whatever number Queue gives it.
    if (EncodeSignal(message).size() > kMaxSignalText) {
        VLOG_WARN(kLog, "ICE candidate too long for a signalling text; dropped");
        return;
    }
    if (!peer->descriptionSent) {
        peer->heldLocalCandidates.push_back(std::move(message));
        return;
    }
    SendTexts(peer, peer->signalling->Queue({std::move(message)}, std::chrono::steady_clock::now()));
}

// Stops once the peer is ending. A -2 result means no route to the peer and ends it, as the
// callback's contract says; other results are not checked.
void Engine::SendTexts(const PeerPtr& peer, const std::vector<std::string>& texts) {
    if (!callbacks_.sendSignal) return;
    for (const std::string& text : texts) {
        if (peer->ending) return;
        const int result = callbacks_.sendSignal(peer->record, text.data(), static_cast<uint32_t>(text.size()));
        if (result == -2) {
            EndPeer(peer, "no signalling route to the peer");
            return;
        }
    }
}

// Finishes ended peers first, then works on a copy of the live peers, because EndPeer changes
// peers_. Open peers get a liveness check. A peer still unopened openTimeout after creation is
// ended, as is one whose signalling has expired; the others send any resends that are due.
void Engine::Tick() {
    FinishClosedPeers(std::chrono::steady_clock::now());
    std::vector<PeerPtr> peers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, peer] : peers_) peers.push_back(peer);
    }
    const auto now = std::chrono::steady_clock::now();
    for (const PeerPtr& peer : peers) {
        bool open;
        {
            std::lock_guard lock(mutex_);
            open = peer->open;
        }
        if (open) {
            CheckLiveness(peer, now);
            continue;
        }
        if (now - peer->created > options_.openTimeout) {
            EndPeer(peer, "the channel did not open in time");
            continue;
        }
        bool expired = false;
        std::vector<std::string> texts = peer->signalling->DueForResend(now, &expired);
        if (expired) {
            EndPeer(peer, "the other side does not answer the signalling");
            continue;
        }
        SendTexts(peer, texts);
    }
}

// Ends the peer once the silence passes silenceLimit. A probe goes out only when the silence has
// reached heartbeatInterval and no probe went out within that interval. With a one-second
// interval, a peer silent for 1.5 s and probed 0.3 s ago gets no new probe.
void Engine::CheckLiveness(const PeerPtr& peer, std::chrono::steady_clock::time_point now) {
    const auto silence = peer->link->SinceHeard(now);
    if (silence > options_.silenceLimit) {
        EndPeer(peer, "the other side has gone silent");
        return;
    }
    if (silence < options_.heartbeatInterval || now - peer->lastAsked < options_.heartbeatInterval) return;
    peer->lastAsked = now;
    if (!peer->link->AskWhetherThere()) VLOG_WARN(kLog, "the other side cannot be asked whether it is there");
}

// ---- connection state and data ---------------------------------------------------------

void Engine::HandleConnectionChange(uint64_t serial) {
    // A connection change matters here only when ICE has failed.
    PeerPtr peer = FindBySerial(serial);
    if (peer && peer->link->IceFailed()) EndPeer(peer, "the ICE connection failed");
}

// Only a peer whose remote certificate matches is opened. open is set before the state callback,
// so IsOpen and Send already work inside it.
void Engine::HandleOpen(uint64_t serial) {
    PeerPtr peer = FindBySerial(serial);
    if (!peer) return;
    {
        std::lock_guard lock(mutex_);
        if (peer->open) return;
    }
    std::string error;
    if (!peer->link->RemoteCertificateMatches(&error)) {
        EndPeer(peer, error);
        return;
    }
    peer->link->OpenedAt(std::chrono::steady_clock::now());
    {
        std::lock_guard lock(mutex_);
        peer->open = true;
    }
    // Once the channel is open, signalling texts are no longer resent.
    peer->signalling->StopResending();
    if (callbacks_.peerState) callbacks_.peerState(peer->record, kRtcPeerOpen);
    SetCallerEvent();
    // The early messages are delivered, and verified is set, under deliverMutex. A Deliver running
    // at the same time on a streaming thread waits, and its message follows the early ones in
    // order.
    std::lock_guard deliver(peer->deliverMutex);
    for (const std::vector<uint8_t>& message : peer->early) {
        if (callbacks_.data) callbacks_.data(peer->record, message.data(), static_cast<uint32_t>(message.size()));
    }
    peer->early.clear();
    peer->verified = true;
}

// Runs on the link's streaming threads, not the loop. Messages above kRtcMaxMessageSize, and any
// message after the peer began ending, are dropped. Before verification, up to kMaxEarlyMessages
// wait, and any beyond that are dropped.
void Engine::Deliver(Peer& peer, const uint8_t* bytes, size_t size) {
    if (size > kRtcMaxMessageSize) {
        VLOG_WARN_LIMITED(kLog, "message of %zu bytes dropped (limit %u)", size, kRtcMaxMessageSize);
        return;
    }
    if (peer.ending) return;
    std::lock_guard lock(peer.deliverMutex);
    if (!peer.verified) {
        if (peer.early.size() >= kMaxEarlyMessages) {
            VLOG_WARN_LIMITED(kLog, "message dropped: too many before the channel was verified");
            return;
        }
        peer.early.emplace_back(bytes, bytes + size);
        return;
    }
    if (callbacks_.data) callbacks_.data(peer.record, bytes, static_cast<uint32_t>(size));
}

// ---- queries and sending ---------------------------------------------------------------

int Engine::UpdateIceServers(std::string_view text) {
    // The new list applies to peers created afterwards, because CreatePeer copies it.
    auto servers = ParseIceServerConfig(text);
    if (!servers) {
        VLOG_WARN(kLog, "ICE server list ignored: not a JSON array");
        return -1;
    }
    std::lock_guard lock(mutex_);
    iceServers_ = std::move(*servers);
    return 0;
}

// Refuses empty, oversized or null data and peers that are not open. The link is copied under
// mutex_ and used outside it, so a slow send holds no lock, and the shared_ptr keeps the link
// alive if the peer ends meanwhile.
int Engine::Send(uint64_t peerId, const void* bytes, size_t size) {
    if (size == 0 || size > kRtcMaxMessageSize || bytes == nullptr) return -1;
    std::shared_ptr<PeerLink> link;
    {
        std::lock_guard lock(mutex_);
        auto it = peers_.find(peerId);
        if (it == peers_.end() || !it->second->open) return -1;
        link = it->second->link;
    }
    return link->Send(bytes, size) ? 0 : -1;
}

int Engine::Broadcast(const void* bytes, size_t size) {
    // Invalid data is sent to nobody, so the count is 0.
    if (size == 0 || size > kRtcMaxMessageSize || bytes == nullptr) return 0;
    std::vector<std::shared_ptr<PeerLink>> links;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, peer] : peers_) {
            if (peer->open) links.push_back(peer->link);
        }
    }
    int sent = 0;
    for (const auto& link : links) sent += link->Send(bytes, size) ? 1 : 0;
    return sent;
}

bool Engine::IsOpen(uint64_t peerId) {
    std::lock_guard lock(mutex_);
    auto it = peers_.find(peerId);
    return it != peers_.end() && it->second->open;
}

uint32_t Engine::ConnectedCount() {
    std::lock_guard lock(mutex_);
    uint32_t count = 0;
    // Only open peers count; peers still signalling or ending do not.
    for (auto& [id, peer] : peers_) count += peer->open ? 1 : 0;
    return count;
}

// Returns the record whether or not the peer is open, and null once the peer has ended. The record
// itself lasts until the host's allocation callback with 0.
RtcPeer* Engine::PeerFromId(uint64_t peerId) {
    std::lock_guard lock(mutex_);
    auto it = peers_.find(peerId);
    return it == peers_.end() ? nullptr : it->second->record;
}

// Takes mutex_ first and then each camera list's lock.
RtcPeer* Engine::PeerFromCameraHandle(uint64_t handle) {
    std::lock_guard lock(mutex_);
    for (auto& [id, peer] : peers_) {
        RtcCameraList* cameras = peer->record->cameras;
        std::lock_guard camerasLock(cameras->lock);
        for (const VirtualCameraEntry& entry : cameras->entries) {
            if (entry.handle == handle) return peer->record;
        }
    }
    return nullptr;
}

// Entries are built under mutex_, with the name read under the record's name lock, and packed only
// as whole entries. `needed` counts the comma and the closing bracket. With capacity 10 and one
// 8-byte entry, the result is 10 bytes with no NUL. With capacity 1 even "[]" does not fit, so the
// result is 0.
uint32_t Engine::AllPeersInfo(char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    std::vector<std::string> entries;
    {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        std::lock_guard lock(mutex_);
        for (auto& [id, peer] : peers_) {
            Json::Value entry(Json::objectValue);
            entry["id"] = Json::UInt64(id);
            entry["client"] = Json::UInt64(peer->record->clientId);
            entry["access"] = peer->record->grantedAccess.load();
            entry["requested"] = peer->record->requestedAccess.load();
            entry["open"] = peer->open;
            std::u16string name;
            {
                std::lock_guard nameGuard(*peer->record->nameLock);
                name = FieldText(peer->record->name);
            }
            entry["name"] = Utf16ToUtf8(name);
            entries.push_back(Json::writeString(builder, entry));
        }
    }
    std::string text = "[";
    for (const std::string& entry : entries) {
        const size_t needed = text.size() + (text.size() > 1 ? 1 : 0) + entry.size() + 1;  // + "]"
        if (needed > capacity) break;
        if (text.size() > 1) text += ',';
        text += entry;
    }
    text += ']';
    if (text.size() > capacity) return 0;
    memcpy(buffer, text.data(), text.size());
    // The NUL is written only when there is room for it past the text.
    if (text.size() < capacity) buffer[text.size()] = '\0';
    return static_cast<uint32_t>(text.size());
}

// Hands out the link itself, so a waiting call keeps it alive even if the peer ends meanwhile.
std::shared_ptr<PeerLink> Engine::LinkOf(uint64_t peerId) {
    std::lock_guard lock(mutex_);
    auto it = peers_.find(peerId);
    return it == peers_.end() ? nullptr : it->second->link;
}

uint64_t Engine::BufferedAmount(uint64_t peerId) {
    const std::shared_ptr<PeerLink> link = LinkOf(peerId);
    return link ? link->BufferedAmount() : 0;
}

bool Engine::WaitBufferedAtMost(uint64_t peerId, uint64_t threshold, std::chrono::milliseconds timeout) {
    const std::shared_ptr<PeerLink> link = LinkOf(peerId);
    // An unknown peer counts as drained, as the header promises.
    return link ? link->WaitBufferedAtMost(threshold, timeout) : true;
}

uint64_t Engine::RecentRoundTrip(uint64_t peerId) {
    const std::shared_ptr<PeerLink> link = LinkOf(peerId);
    return link ? link->RecentRoundTrip() : 0;
}

// Null callbacks and unknown peers get -1. Duplicates are kept, so a callback added twice runs
// twice.
int Engine::AddLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    if (callback == nullptr) return -1;
    std::lock_guard lock(mutex_);
    auto it = peers_.find(peerId);
    if (it == peers_.end()) return -1;
    it->second->lostCallbacks.push_back(callback);
    return 0;
}

// Removes only the first matching entry; -1 when there is none.
int Engine::RemoveLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    std::lock_guard lock(mutex_);
    auto it = peers_.find(peerId);
    if (it == peers_.end()) return -1;
    auto& callbacks = it->second->lostCallbacks;
    for (auto cb = callbacks.begin(); cb != callbacks.end(); ++cb) {
        if (*cb == callback) {
            callbacks.erase(cb);
            return 0;
        }
    }
    return -1;
}

}  // namespace vantric::channel
