#include "common/pipe/pipe_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/log_limit.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"
#include "platform/sync/named_thread.h"

namespace vantric {
namespace {

constexpr int kRetryBackoffMs = 100;
constexpr int kMaxListenBackoffMs = 1000;

// The two buffers of a worker, kept across the clients it serves.
struct WorkerBuffers {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> request;
    std::unique_ptr<uint8_t[]> reply;
    uint32_t dirty = 0;  // reply bytes that may be non-zero

    bool Prepare() {
        const uint32_t wanted = MaxPipeMessageSize();
        if (request && reply && size == wanted) return true;
        request.reset(new (std::nothrow) uint8_t[wanted]());
        reply.reset(new (std::nothrow) uint8_t[wanted]());
        size = wanted;
        dirty = 0;
        return request && reply;
    }
};

// Serves one connected client until it disconnects or sends a message that does not fit;
// 1 after a normal end, -1 when its buffers could not be allocated. A worker thread keeps
// its buffers for its next client.
int PipeClientThread(PipeServerState& state, platform::MessageSocket& socket, const platform::PeerCredentials& peer,
                     WorkerBuffers& buffers) {
    if (!buffers.Prepare()) {
        VLOG_ERROR("pipe", "no memory for the buffers of a client (pid %d)", static_cast<int>(peer.pid));
        socket.Shutdown();
        return -1;
    }
    const uint32_t size = buffers.size;
    uint8_t* request = buffers.request.get();
    uint8_t* reply = buffers.reply.get();
    for (;;) {
        state.SetWaiting(&socket, true);
        const platform::ReadResult read = socket.Read(request, size);
        state.SetWaiting(&socket, false);
        if (read.status == platform::ReadStatus::TooLong)
            VLOG_WARN_LIMITED("pipe", "client pid %d sent a message above %u bytes; dropping it",
                              static_cast<int>(peer.pid), size);
        if (read.status != platform::ReadStatus::Ok) break;
        // An empty record carries no message: it is dropped and the client served on.
        if (read.length == 0) continue;
        if (!state.StillAllowed(peer.uid)) {
            VLOG_INFO("pipe", "uid %u is no longer allowed; closing its connection (pid %d)",
                      static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid));
            break;
        }
        const PipeMessageHandler handler = GetPipeMessageHandler();
        if (!handler) continue;
        // Clearing all of the buffer per message would cost more than the exchange itself.
        std::memset(reply, 0, std::min(size, std::max(buffers.dirty, kAlwaysClearedReplyBytes)));
        uint32_t replyLength = 0;
        PipeRequestContext context{peer};
        handler(request, static_cast<uint32_t>(read.length), reply, replyLength, context);
        if (replyLength > size) {
            VLOG_ERROR("pipe", "handler set a reply length of %u above %u", replyLength, size);
            buffers.dirty = size;
            break;
        }
        buffers.dirty = replyLength;
        if ((replyLength > 0 || context.emptyReply) && !socket.Write(reply, replyLength)) break;
    }
    socket.Shutdown();
    return 1;
}

// A worker thread serves its first client and then, while few others idle, waits a little
// for the next one: starting a thread per connection would cost more than the exchange.
void RunWorker(std::shared_ptr<PipeServerState> state, std::shared_ptr<platform::MessageSocket> socket,
               platform::PeerCredentials peer) {
    WorkerBuffers buffers;
    while (socket) {
        PipeClientThread(*state, *socket, peer, buffers);
        state->RemoveWorker(socket.get());
        socket.reset();
        state->WaitForNextClient(socket, peer);
    }
}

}  // namespace

bool PipeServerState::running() {
    std::lock_guard lock(mutex_);
    return !stopping_;
}

bool PipeServerState::WaitForFreeInstance() {
    std::unique_lock lock(mutex_);
    DisconnectIdleLocked();
    // A client that leaves or stops waiting (and can then give way) wakes this up.
    while (!stopping_ && workers_.size() >= kMaxPipeInstances) {
        changed_.wait(lock);
        DisconnectIdleLocked();
    }
    return !stopping_;
}

void PipeServerState::DisconnectIdleLocked() {
    const auto now = std::chrono::steady_clock::now();
    auto longest = workers_.end();
    size_t live = 0;
    for (auto it = workers_.begin(); it != workers_.end(); ++it) {
        Activity& a = it->second;
        if (a.disconnected) continue;
        ++live;
        if (!a.waiting) continue;
        if (now - a.since >= kClientIdleTimeout) {
            it->first->Shutdown();
            a.disconnected = true;
            --live;
        } else if (longest == workers_.end() || a.since < longest->second.since) {
            longest = it;
        }
    }
    // At the limit with none already leaving (shut-down clients leave workers_ once their
    // worker has ended), the longest idle client gives way.
    if (live >= kMaxPipeInstances && longest != workers_.end()) {
        longest->first->Shutdown();
        longest->second.disconnected = true;
    }
}

void PipeServerState::SetWaiting(platform::MessageSocket* socket, bool waiting) {
    std::lock_guard lock(mutex_);
    const auto it = workers_.find(socket);
    if (it == workers_.end()) return;
    it->second.waiting = waiting;
    it->second.since = std::chrono::steady_clock::now();
    if (waiting) changed_.notify_all();
}

bool PipeServerState::Pause(int milliseconds) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return stopping_; });
}

void PipeServerState::SetListener(platform::MessageListener* listener) {
    std::lock_guard lock(mutex_);
    listener_ = listener;
    if (listener_ && stopping_) listener_->Shutdown();
}

bool PipeServerState::AddWorker(platform::MessageSocket* socket) {
    std::lock_guard lock(mutex_);
    workers_.emplace(socket, Activity{});
    if (stopping_) socket->Shutdown();
    return !stopping_;
}

void PipeServerState::RemoveWorker(platform::MessageSocket* socket) {
    std::lock_guard lock(mutex_);
    workers_.erase(socket);
    changed_.notify_all();
}

bool PipeServerState::HandOff(const std::shared_ptr<platform::MessageSocket>& socket,
                              const platform::PeerCredentials& peer) {
    std::lock_guard lock(mutex_);
    if (stopping_ || idleWorkers_ <= handoff_.size()) return false;
    handoff_.push_back({socket, peer});
    clientReady_.notify_one();
    return true;
}

void PipeServerState::WaitForNextClient(std::shared_ptr<platform::MessageSocket>& socket,
                                        platform::PeerCredentials& peer) {
    std::unique_lock lock(mutex_);
    if (stopping_ || idleWorkers_ >= kMaxIdleWorkers) return;
    ++idleWorkers_;
    clientReady_.wait_for(lock, kIdleWorkerLinger, [&] { return stopping_ || !handoff_.empty(); });
    --idleWorkers_;
    if (stopping_ || handoff_.empty()) return;
    socket = std::move(handoff_.front().socket);
    peer = handoff_.front().peer;
    handoff_.pop_front();
}

void PipeServerState::Stop() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    if (listener_) listener_->Shutdown();
    for (const auto& worker : workers_) worker.first->Shutdown();
    // Clients not yet taken by a worker end here.
    for (const PendingClient& pending : handoff_) workers_.erase(pending.socket.get());
    handoff_.clear();
    clientReady_.notify_all();
    changed_.notify_all();
    changed_.wait(lock, [&] { return workers_.empty(); });
}

int PipeServerThread(PipeEndpoint& endpoint) {
    const std::shared_ptr<PipeServerState> state = endpoint.server_;
    const std::string name = Utf16ToUtf8(endpoint.ownName());
    int listenBackoffMs = kRetryBackoffMs;
    while (state->running()) {
        platform::MessageListener listener;
        std::string error;
        if (!platform::MessageListener::CreateAt(endpoint.OwnPipePath(), endpoint.peerFilter_, listener, error)) {
            VLOG_ERROR("pipe", "cannot serve %s: %s; trying again", name.c_str(), error.c_str());
            if (!state->Pause(listenBackoffMs)) break;
            listenBackoffMs = std::min(listenBackoffMs * 2, kMaxListenBackoffMs);
            continue;
        }
        listenBackoffMs = kRetryBackoffMs;
        state->SetListener(&listener);
        while (state->WaitForFreeInstance()) {
            platform::AcceptResult accepted = listener.Accept();
            if (accepted.status == platform::AcceptStatus::Stopped) break;
            if (accepted.status == platform::AcceptStatus::Refused) continue;
            if (accepted.status == platform::AcceptStatus::Error) {
                if (!state->Pause(kRetryBackoffMs)) break;
                continue;
            }
            // The worker counts from here, so the limit holds before its thread runs.
            auto socket = std::make_shared<platform::MessageSocket>(std::move(accepted.socket));
            platform::MessageSocket* worker = socket.get();
            if (!state->AddWorker(worker)) {
                state->RemoveWorker(worker);
                break;
            }
            if (state->HandOff(socket, accepted.peer)) continue;
            // The worker's own copy of the socket goes with RunWorker, which drops it once that
            // client has ended and the worker waits for the next one.
            auto serve = [state, socket, peer = accepted.peer]() mutable { RunWorker(state, std::move(socket), peer); };
            if (!platform::StartDetachedThread("pipe worker", std::move(serve))) {
                // The client is closed (with `socket`) and the next one may fare better.
                VLOG_ERROR("pipe", "no worker for a client of %s", name.c_str());
                state->RemoveWorker(worker);
                if (!state->Pause(kRetryBackoffMs)) break;
            }
        }
        state->SetListener(nullptr);
    }
    return -1;
}

bool PipeEndpoint::StartServer() {
    if (serverThread_.joinable()) return false;
    server_ = std::make_shared<PipeServerState>(peerFilter_);
    serverThread_ = platform::StartThread("pipe server", [this] { PipeServerThread(*this); });
    if (!serverThread_.joinable()) {
        VLOG_ERROR("pipe", "cannot serve %s", Utf16ToUtf8(ownName_).c_str());
        return false;
    }
    return true;
}

void PipeEndpoint::StopServer() {
    if (!serverThread_.joinable()) return;
    server_->Stop();
    serverThread_.join();
}

}  // namespace vantric
