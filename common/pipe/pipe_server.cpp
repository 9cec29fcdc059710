#include "common/pipe/pipe_server.h"

#include <algorithm>
#include <atomic>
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
    static std::atomic<uint64_t> connections{0};
    const uint64_t connection = ++connections;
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
        context.connection = connection;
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

// A worker accepts a client, serves it until it goes and accepts again, until enough other
// workers accept (or, after kIdleWorkerLinger without a client, any other does). The server
// thread counted it as accepting when it started it.
void RunWorker(const std::shared_ptr<PipeServerState>& state) {
    WorkerBuffers buffers;
    bool counted = true;
    for (;;) {
        platform::MessageListener* listener = state->TakeAcceptTurn(counted);
        if (!listener) return;
        platform::AcceptResult accepted = listener->Accept();
        const PipeServerState::Next next = state->EndAcceptTurn(accepted);
        counted = next == PipeServerState::Next::AcceptAgain || next == PipeServerState::Next::PauseThenAccept;
        switch (next) {
            case PipeServerState::Next::End: return;
            case PipeServerState::Next::AcceptAgain: break;
            case PipeServerState::Next::PauseThenAccept:
                // A stop during the pause ends the worker at its next turn.
                state->Pause(kRetryBackoffMs);
                break;
            case PipeServerState::Next::Serve:
                PipeClientThread(*state, accepted.socket, accepted.peer, buffers);
                state->RemoveWorker(&accepted.socket);
                break;
        }
    }
}

}  // namespace

bool PipeServerState::running() {
    std::lock_guard lock(mutex_);
    return !stopping_;
}

bool PipeServerState::Pause(int milliseconds) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return stopping_; });
}

void PipeServerState::SetListener(platform::MessageListener* listener) {
    std::unique_lock lock(mutex_);
    if (!listener) changed_.wait(lock, [&] { return acceptors_ == 0; });
    listener_ = listener;
    if (listener_ && stopping_) listener_->Shutdown();
}

bool PipeServerState::WaitUntilAWorkerIsWanted() {
    std::unique_lock lock(mutex_);
    for (;;) {
        DisconnectIdleLocked();
        if (stopping_) return false;
        if (acceptors_ == 0 && workers_.size() < kMaxPipeInstances) {
            ++acceptors_;
            return true;
        }
        // A worker that takes the last turn at accepting, a client that leaves or one that
        // starts waiting at the limit (and can then give way) wakes this up.
        workerWanted_.wait(lock);
    }
}

void PipeServerState::WorkerNotStarted() {
    std::lock_guard lock(mutex_);
    --acceptors_;
    AcceptorGoneLocked();
}

void PipeServerState::AcceptorGoneLocked() {
    if (acceptors_ != 0) return;
    workerWanted_.notify_one();
    changed_.notify_all();
}

platform::MessageListener* PipeServerState::TakeAcceptTurn(bool counted) {
    std::lock_guard lock(mutex_);
    if (stopping_ || !listener_) {
        if (counted) {
            --acceptors_;
            AcceptorGoneLocked();
        }
        return nullptr;
    }
    if (!counted) {
        if (acceptors_ >= kMaxIdleWorkers || workers_.size() + acceptors_ >= kMaxPipeInstances) return nullptr;
        ++acceptors_;
    }
    return listener_;
}

PipeServerState::Next PipeServerState::EndAcceptTurn(platform::AcceptResult& accepted) {
    std::lock_guard lock(mutex_);
    switch (accepted.status) {
        case platform::AcceptStatus::Refused: return Next::AcceptAgain;
        case platform::AcceptStatus::Error: return Next::PauseThenAccept;
        case platform::AcceptStatus::TimedOut:
            // The last worker accepting stays.
            if (acceptors_ == 1 && !stopping_) return Next::AcceptAgain;
            break;
        case platform::AcceptStatus::Ok:
            if (stopping_) break;
            --acceptors_;
            AcceptorGoneLocked();
            // Clients idle too long go as the next one comes.
            DisconnectIdleLocked();
            workers_.emplace(&accepted.socket, Activity{});
            return Next::Serve;
        case platform::AcceptStatus::Stopped: break;
    }
    --acceptors_;
    AcceptorGoneLocked();
    return Next::End;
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
    if (waiting && workers_.size() >= kMaxPipeInstances) workerWanted_.notify_one();
}

void PipeServerState::RemoveWorker(platform::MessageSocket* socket) {
    std::lock_guard lock(mutex_);
    workers_.erase(socket);
    if (acceptors_ == 0) workerWanted_.notify_one();
    changed_.notify_all();
}

void PipeServerState::Stop() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    if (listener_) listener_->Shutdown();
    for (const auto& worker : workers_) worker.first->Shutdown();
    workerWanted_.notify_all();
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
        // Without it idle workers would wait for a client for ever; serving goes on either way.
        listener.SetAcceptTimeout(kIdleWorkerLinger);
        state->SetListener(&listener);
        while (state->WaitUntilAWorkerIsWanted()) {
            if (platform::StartDetachedThread("pipe worker", [state] { RunWorker(state); })) continue;
            VLOG_ERROR("pipe", "no worker for the clients of %s", name.c_str());
            state->WorkerNotStarted();
            if (!state->Pause(kRetryBackoffMs)) break;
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
