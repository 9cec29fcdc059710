/*
 * Runs a pipe server under the service's pipe name inside the test process, records each request
 * it can parse and replies from per-operation scripts. The constructor points a process-wide
 * atomic at itself and registers one static handler, so requests reach the instance built most
 * recently, and destroying any instance clears the pointer. Answer and Respond fill maps under
 * lock_, which Handle reads on the pipe worker; a responder wins over a fixed answer for the same
 * operation. Requests, Types and WaitForTypes read the recorded list under the same lock.
 */
#include "tests/app/shell/fake_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>

#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "platform/ipc/message_socket.h"

namespace vantric::test {
namespace {

std::atomic<FakeService*> g_service{nullptr};

}  // namespace

FakeService::FakeService() : pipe_(kServicePipe, kAppPipe, PipeVariant::Service) {
    // The size limit is set before the server starts, so no request is read under an earlier
    // limit.
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    // The pointer is set before the handler is registered, so the first request already finds this
    // instance.
    g_service = this;
    SetPipeMessageHandler(&FakeService::Handle);
    EXPECT_TRUE(pipe_.StartServer());
    // The server thread binds the socket after it starts.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Tries the pipe every 10 ms until a connection opens; after 20 s it records a test failure
    // and returns, with the server left started.
    while (platform::MessageSocket::OpenPath(pipe_.OwnPipePath(), 0).status != platform::OpenStatus::Ok) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "the fake service's pipe never came up";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FakeService::~FakeService() {
    // The server is stopped before the pointer is cleared.
    pipe_.StopServer();
    g_service = nullptr;
}

void FakeService::Answer(ServiceOp op, std::vector<uint8_t> reply) {
    std::lock_guard guard(lock_);
    answers_[static_cast<uint16_t>(op)] = std::move(reply);
}

void FakeService::Respond(ServiceOp op, Responder respond) {
    std::lock_guard guard(lock_);
    responders_[static_cast<uint16_t>(op)] = std::move(respond);
}

std::vector<RecordedRequest> FakeService::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::vector<uint16_t> FakeService::Types() const {
    std::vector<uint16_t> types;
    for (const RecordedRequest& r : Requests()) types.push_back(r.type);
    return types;
}

std::vector<uint16_t> FakeService::WaitForTypes(size_t count, int timeoutMs) const {
    {
        std::unique_lock guard(lock_);
        // Handle notifies under the same lock, so no arrival is missed; requests that came before
        // this call count toward `count` too.
        changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
    }
    // Types locks lock_ again, so the wait's lock is released first by the block above; std::mutex
    // is not recursive.
    return Types();
}

void FakeService::Handle(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                         PipeRequestContext& context) {
    // Loaded once, so the whole request is served by one instance; with no instance or an
    // unparsable message the handler returns without setting a reply or emptyReply.
    FakeService* self = g_service.load();
    const std::optional<PipeMessage> parsed = ParsePipeMessage(message, length);
    if (!self || !parsed) return;
    std::lock_guard guard(self->lock_);
    // Every parsed request is recorded before any reply is chosen, including requests with no
    // script.
    self->requests_.push_back({parsed->type, {parsed->payload.begin(), parsed->payload.end()}});
    self->changed_.notify_all();
    std::optional<std::vector<uint8_t>> bytes;
    if (const auto responder = self->responders_.find(parsed->type); responder != self->responders_.end()) {
        // The responder gets the payload just stored and runs while the lock is held.
        bytes = responder->second(self->requests_.back().payload);
    } else if (const auto answer = self->answers_.find(parsed->type); answer != self->answers_.end()) {
        bytes = answer->second;
    }
    // A nullopt from a responder, an empty scripted reply and an operation with no script all end
    // as an empty reply.
    if (!bytes || bytes->empty()) {
        context.emptyReply = true;
        return;
    }
    std::memcpy(reply, bytes->data(), bytes->size());
    replyLength = static_cast<uint32_t>(bytes->size());
}

}  // namespace vantric::test
