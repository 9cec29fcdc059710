// A stand-in for QuorelService on the real pipe module: serves `quorel_pipe_service` in this
// test process's runtime folder, records every request and answers from a script.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_handler.h"
#include "common/protocol/service_op.h"

namespace vantric::test {

struct RecordedRequest {
    uint16_t type = 0;
    std::vector<uint8_t> payload;
};

class FakeService {
public:
    FakeService();
    ~FakeService();

    // The reply to every later request of `op`; none scripted: an empty reply.
    void Answer(ServiceOp op, std::vector<uint8_t> reply);
    // Every later request of `op` answered by `respond` from its payload (nullopt: no reply),
    // for a service that keeps state. Runs on a pipe worker with the fake's lock held.
    using Responder = std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>& payload)>;
    void Respond(ServiceOp op, Responder respond);
    std::vector<RecordedRequest> Requests() const;
    std::vector<uint16_t> Types() const;
    // Waits until `count` requests came (or the time-out passed); the types in arrival order.
    std::vector<uint16_t> WaitForTypes(size_t count, int timeoutMs) const;

private:
    static void Handle(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                       PipeRequestContext& context);

    PipeEndpoint pipe_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::map<uint16_t, std::vector<uint8_t>> answers_;
    std::map<uint16_t, Responder> responders_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace vantric::test
