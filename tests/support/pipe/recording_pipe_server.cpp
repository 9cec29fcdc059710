#include "tests/support/pipe/recording_pipe_server.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "common/pipe/pipe_message.h"
#include "platform/ipc/message_socket.h"

namespace vantric::test {
namespace {

// The pipe handler is a plain function with no instance argument, so Handle finds its server
// through this pointer; non-null means a server owns the handler.
std::atomic<RecordingPipeServer*> g_server{nullptr};

}  // namespace

RecordingPipeServer::RecordingPipeServer(std::u16string ownPipe, std::u16string peerPipe, Unscripted unscripted)
    : pipe_(std::move(ownPipe), peerPipe, PipeVariant::Service), peerPipe_(peerPipe), unscripted_(unscripted) {
    RecordingPipeServer* none = nullptr;
    // Succeeds only when no server is registered; a second instance fails the test and returns
    // with started_ false, leaving the handler of the first in place.
    if (!g_server.compare_exchange_strong(none, this)) {
        ADD_FAILURE() << "another recording pipe server is running in this process";
        return;
    }
    // The size limit and handler are set before StartServer, so the first message that arrives
    // already finds them.
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    SetPipeMessageHandler(&RecordingPipeServer::Handle);
    if (!pipe_.StartServer()) {
        ADD_FAILURE() << "the recording pipe server did not start";
        return;
    }
    // The server thread binds the socket after it starts.
    if (!WaitUntil([&] {
            return platform::MessageSocket::OpenPath(pipe_.OwnPipePath(), 0).status == platform::OpenStatus::Ok;
        })) {
        ADD_FAILURE() << "the recording pipe server's pipe never came up";
        return;
    }
    // Set only after every step above succeeded.
    started_ = true;
}

RecordingPipeServer::~RecordingPipeServer() {
    // Clearing the hold first wakes any handler blocked on a held type, so it can finish its reply
    // before the server stops.
    Hold(std::nullopt);
    if (peer_) pipe_.ReleaseConnection(peer_);
    pipe_.StopServer();
    RecordingPipeServer* self = this;
    // Only the registered instance clears g_server; an instance whose registration failed returns
    // here and leaves the running server's handler alone.
    if (!g_server.compare_exchange_strong(self, nullptr)) return;
    // The handler is removed only when it is still this class's, so a handler installed by other
    // code is kept.
    if (GetPipeMessageHandler() == &RecordingPipeServer::Handle) SetPipeMessageHandler(nullptr);
}

void RecordingPipeServer::AnswerType(uint16_t type, std::vector<uint8_t> reply) {
    std::lock_guard guard(lock_);
    // A later answer for the same type replaces the earlier one; a responder for that type still
    // takes precedence in Handle.
    answers_[type] = std::move(reply);
}

void RecordingPipeServer::RespondType(uint16_t type, Responder respond) {
    std::lock_guard guard(lock_);
    responders_[type] = std::move(respond);
}

void RecordingPipeServer::Hold(std::optional<uint16_t> type) {
    std::lock_guard guard(lock_);
    // Handlers blocked on the hold wait for held_ to change, so every change must notify them.
    held_ = type;
    changed_.notify_all();
}

std::vector<RecordedRequest> RecordingPipeServer::Requests() const {
    std::lock_guard guard(lock_);
    // Returns a copy taken under the lock, so it cannot change while the caller reads it.
    return requests_;
}

void RecordingPipeServer::Clear() {
    std::lock_guard guard(lock_);
    requests_.clear();
    // taken_ is reset with the log, so Next counts again from the first message after the Clear;
    // answers, responders and the hold stay.
    taken_.clear();
}

std::vector<uint16_t> RecordingPipeServer::Types() const {
    std::vector<uint16_t> types;
    for (const RecordedRequest& r : Requests()) types.push_back(r.type);
    return types;
}

std::vector<RecordedRequest> RecordingPipeServer::WaitForRequests(size_t count,
                                                                  std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    // Returns whatever has arrived even on time-out, possibly fewer than count; the caller checks
    // the size.
    changed_.wait_for(guard, timeout, [&] { return requests_.size() >= count; });
    return requests_;
}

std::vector<uint16_t> RecordingPipeServer::WaitForTypes(size_t count, int timeoutMs) const {
    std::vector<uint16_t> types;
    for (const RecordedRequest& r : WaitForRequests(count, std::chrono::milliseconds(timeoutMs)))
        types.push_back(r.type);
    return types;
}

std::optional<std::vector<uint8_t>> RecordingPipeServer::WaitForType(uint16_t type,
                                                                     std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    std::optional<std::vector<uint8_t>> found;
    // Always finds the earliest message of the type, so repeated calls return the same payload;
    // NextOfType walks through them one by one.
    changed_.wait_for(guard, timeout, [&] {
        for (const RecordedRequest& r : requests_)
            if (r.type == type) {
                found = r.payload;
                return true;
            }
        return false;
    });
    return found;
}

std::optional<std::vector<uint8_t>> RecordingPipeServer::NextOfType(uint16_t type, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    std::optional<std::vector<uint8_t>> found;
    changed_.wait_for(guard, timeout, [&] {
        size_t seen = 0;
        for (const RecordedRequest& r : requests_)
            if (r.type == type && seen++ == taken_[type]) {
                found = r.payload;
                return true;
            }
        return false;
    });
    // Counted only on success, so a time-out does not skip a message that arrives later.
    if (found) ++taken_[type];
    return found;
}

bool RecordingPipeServer::WaitForPeer(std::chrono::milliseconds timeout) {
    // The socket file appears before the program listens on it, and one left by an earlier
    // program refuses too: the pipe is served once a connection is taken.
    if (peer_) pipe_.ReleaseConnection(peer_);
    // The predicate both tries and stores the connection; after a time-out peer_ is null and
    // SendType refuses.
    return WaitUntil([&] { return (peer_ = pipe_.AcquireConnection(peerPipe_, true)) != nullptr; }, timeout);
}

bool RecordingPipeServer::SendType(uint16_t type, std::span<const uint8_t> payload) {
    if (!peer_) return false;
    // The buffer holds the header and payload exactly; BuildPipeMessage writes both into it.
    std::vector<uint8_t> frame(kPipeMessageHeaderSize + payload.size());
    if (!BuildPipeMessage(frame.data(), static_cast<uint32_t>(frame.size()), type, payload.data(),
                          static_cast<uint32_t>(payload.size())))
        return false;
    // Holds the endpoint's I/O lock for the write, so it does not interleave with other traffic
    // through the same endpoint.
    std::lock_guard io(pipe_.ioLock());
    return peer_->Write(frame.data(), static_cast<uint32_t>(frame.size()));
}

void RecordingPipeServer::Handle(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                                 PipeRequestContext& context) {
    RecordingPipeServer* self = g_server.load();
    const std::optional<PipeMessage> parsed = ParsePipeMessage(message, length);
    // With no server registered or an unparsable message, nothing is recorded and the reply is
    // left as the pipe module passed it.
    if (!self || !parsed) return;
    const std::vector<uint8_t> payload(parsed->payload.begin(), parsed->payload.end());
    std::unique_lock guard(self->lock_);
    self->requests_.push_back({parsed->type, payload});
    self->changed_.notify_all();
    // While this type is held the worker blocks here with the lock released; Hold with another
    // type or nullopt lets it go on.
    self->changed_.wait(guard, [&] { return self->held_ != parsed->type; });
    std::optional<std::vector<uint8_t>> bytes;
    // Precedence: a responder, then a fixed answer. Failing both, NoReply returns without any
    // reply, while EmptyReply falls through with bytes unset.
    if (const auto responder = self->responders_.find(parsed->type); responder != self->responders_.end()) {
        bytes = responder->second(payload);
    } else if (const auto answer = self->answers_.find(parsed->type); answer != self->answers_.end()) {
        bytes = answer->second;
    } else if (self->unscripted_ == Unscripted::NoReply) {
        return;
    }
    // A responder's nullopt, an empty scripted answer and the EmptyReply case all end as an empty
    // reply.
    if (!bytes || bytes->empty()) {
        context.emptyReply = true;
        return;
    }
    std::memcpy(reply, bytes->data(), bytes->size());
    replyLength = static_cast<uint32_t>(bytes->size());
}

}  // namespace vantric::test
