// A program's pipe as a test stands in for it, on the real pipe module: serves `ownPipe` in
// this test process's runtime folder, keeps every message it reads, answers from a script,
// and writes to the pipe of the program it faces. The pipe handler is process-wide: one
// server of this kind at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_handler.h"

namespace vantric::test {

struct RecordedRequest {
    uint16_t type = 0;
    std::vector<uint8_t> payload;
};

// What a message no answer is scripted for gets back.
enum class Unscripted {
    EmptyReply,  // an empty reply (a requester that reads replies is answered at once)
    NoReply,     // nothing (a program that writes without reading a reply)
};

class RecordingPipeServer {
public:
    RecordingPipeServer(std::u16string ownPipe, std::u16string peerPipe, Unscripted unscripted);
    // Stops the server and lets go of the peer's connection.
    ~RecordingPipeServer();
    RecordingPipeServer(const RecordingPipeServer&) = delete;
    RecordingPipeServer& operator=(const RecordingPipeServer&) = delete;

    // True when the pipe is served and accepts connections.
    bool started() const { return started_; }
    // Lets processes of this user id connect too (root and this process's user always may).
    void AllowPeerUid(uid_t uid) { pipe_.AllowPeerUid(uid); }

    // The reply to every later message of `type` (empty: an empty reply).
    template <typename Type>
    void Answer(Type type, std::vector<uint8_t> reply) {
        AnswerType(static_cast<uint16_t>(type), std::move(reply));
    }
    // Every later message of `type` answered by `respond` from its payload (nullopt or empty:
    // an empty reply), for a program that keeps state. Runs on a pipe worker with the server's lock held.
    using Responder = std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>& payload)>;
    template <typename Type>
    void Respond(Type type, Responder respond) {
        RespondType(static_cast<uint16_t>(type), std::move(respond));
    }
    // Messages of `type` are kept but not answered until Hold(nullopt): a program slow to reply.
    void Hold(std::optional<uint16_t> type);

    std::vector<RecordedRequest> Requests() const;
    // Forgets the messages so far.
    void Clear();
    std::vector<uint16_t> Types() const;
    // Waits until `count` messages came (or the time-out passed); every message so far.
    std::vector<RecordedRequest> WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    // As WaitForRequests, their types in arrival order.
    std::vector<uint16_t> WaitForTypes(size_t count, int timeoutMs) const;
    // The payload of the first message of `type`, once one came.
    template <typename Type>
    std::optional<std::vector<uint8_t>> WaitFor(Type type, std::chrono::milliseconds timeout) const {
        return WaitForType(static_cast<uint16_t>(type), timeout);
    }
    // The payload of the next message of `type` not taken yet, in arrival order.
    template <typename Type>
    std::optional<std::vector<uint8_t>> Next(Type type, std::chrono::milliseconds timeout) {
        return NextOfType(static_cast<uint16_t>(type), timeout);
    }

    // Waits until the facing program serves its pipe and takes a connection to it, which is
    // then held for every Send, so that the messages arrive in order on one pipe worker.
    bool WaitForPeer(std::chrono::milliseconds timeout);
    // One message to the facing program found by WaitForPeer; true when it was written.
    template <typename Type>
    bool Send(Type type, std::span<const uint8_t> payload = {}) {
        return SendType(static_cast<uint16_t>(type), payload);
    }
    bool SendType(uint16_t type, std::span<const uint8_t> payload);

private:
    static void Handle(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                       PipeRequestContext& context);
    void AnswerType(uint16_t type, std::vector<uint8_t> reply);
    void RespondType(uint16_t type, Responder respond);
    std::optional<std::vector<uint8_t>> WaitForType(uint16_t type, std::chrono::milliseconds timeout) const;
    std::optional<std::vector<uint8_t>> NextOfType(uint16_t type, std::chrono::milliseconds timeout);

    PipeEndpoint pipe_;
    const std::u16string peerPipe_;
    const Unscripted unscripted_;
    bool started_ = false;
    std::shared_ptr<PipeConnection> peer_;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::map<uint16_t, std::vector<uint8_t>> answers_;
    std::map<uint16_t, Responder> responders_;
    std::optional<uint16_t> held_;
    std::vector<RecordedRequest> requests_;
    std::map<uint16_t, size_t> taken_;  // per type: how many Next handed out
};

}  // namespace vantric::test
