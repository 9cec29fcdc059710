/*
 * Plays the service's end of the projector's pipe: the constructor serves the service pipe and
 * routes every incoming message to KeepAnswer, which queues the payloads of ProjectorToPeer
 * messages in a process-wide deque guarded by a mutex and condition variable. WaitForPlayer must
 * succeed before Send or SendType write anything, and NextAnswer pops the queued payloads in
 * arrival order. The queue and handler are globals shared by every FakeService, and each
 * constructor empties the queue.
 */
#include "tests/projector/fake_service.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/service_op.h"

namespace vantric::test {
namespace {

// Shared between the pipe's handler thread and NextAnswer; g_changed wakes NextAnswer whenever
// KeepAnswer queues a payload.
std::mutex g_lock;
std::condition_variable g_changed;
std::deque<std::vector<uint8_t>> g_answers;

void KeepAnswer(const uint8_t* message, uint32_t length, uint8_t*, uint32_t&, PipeRequestContext&) {
    const std::optional<PipeMessage> parsed = ParsePipeMessage(message, length);
    // Messages that fail to parse or carry another type are dropped silently, so NextAnswer times
    // out instead of seeing them.
    if (!parsed || parsed->type != static_cast<uint16_t>(ServiceOp::ProjectorToPeer)) return;
    {
        std::lock_guard lock(g_lock);
        g_answers.emplace_back(parsed->payload.begin(), parsed->payload.end());
    }
    // Notified after the lock is released, so a woken NextAnswer can take it at once.
    g_changed.notify_all();
}

}  // namespace

FakeService::FakeService() : endpoint_(kServicePipe, kMediaCenterPipe, PipeVariant::Service) {
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    {
        std::lock_guard lock(g_lock);
        // Emptied before the handler is installed, so answers queued by an earlier FakeService are
        // not read by this one.
        g_answers.clear();
    }
    SetPipeMessageHandler(KeepAnswer);
    started_ = endpoint_.StartServer();
}

FakeService::~FakeService() {
    if (player_) endpoint_.ReleaseConnection(player_);
    endpoint_.StopServer();
    SetPipeMessageHandler(nullptr);
}

bool FakeService::WaitForPlayer(std::chrono::milliseconds timeout) {
    // The socket file appears before the projector listens on it, and one left by an earlier
    // projector refuses too: the pipe is served once a connection is taken, which is then
    // held for every message, as the service relays a peer's messages, so they arrive in
    // order on one pipe worker.
    if (player_) endpoint_.ReleaseConnection(player_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 50 ms; the deadline is checked only after a failed attempt, so one attempt can
    // fall just past it.
    while (!(player_ = endpoint_.AcquireConnection(kMediaCenterPipe, true))) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool FakeService::Send(projector::PlayerOp op, std::span<const uint8_t> payload) {
    return SendType(static_cast<uint16_t>(op), payload);
}

bool FakeService::SendType(uint16_t type, std::span<const uint8_t> payload) {
    if (!player_) return false;
    std::vector<uint8_t> frame(kPipeMessageHeaderSize + payload.size());
    if (!BuildPipeMessage(frame.data(), static_cast<uint32_t>(frame.size()), type, payload.data(),
                          static_cast<uint32_t>(payload.size())))
        return false;
    // The endpoint's I/O lock keeps this write from interleaving with the endpoint's other writes
    // on the connection.
    std::lock_guard io(endpoint_.ioLock());
    return player_->Write(frame.data(), static_cast<uint32_t>(frame.size()));
}

std::optional<std::vector<uint8_t>> FakeService::NextAnswer(std::chrono::milliseconds timeout) {
    std::unique_lock lock(g_lock);
    // The predicate covers spurious wakeups; nullopt when nothing was queued within the timeout.
    if (!g_changed.wait_for(lock, timeout, [] { return !g_answers.empty(); })) return std::nullopt;
    std::vector<uint8_t> answer = std::move(g_answers.front());
    g_answers.pop_front();
    return answer;
}

}  // namespace vantric::test
