// The service's side of the projector's pipe for tests: serves `quorel_pipe_service` in
// the test's runtime folder, keeps every answer the projector sends the peer
// (ServiceOp::ProjectorToPeer) and sends PlayerOp messages as the service relays them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/pipe/pipe_endpoint.h"
#include "projector/pipe/player_protocol.h"

namespace vantric::test {

class FakeService {
public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    bool started() const { return started_; }
    // Waits until the projector serves its pipe and connects to it.
    bool WaitForPlayer(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // One PlayerOp message to the projector found by WaitForPlayer; true when it was written.
    bool Send(projector::PlayerOp op, std::span<const uint8_t> payload = {});
    bool SendType(uint16_t type, std::span<const uint8_t> payload);
    // The next answer for the peer, or nullopt after the timeout.
    std::optional<std::vector<uint8_t>> NextAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    PipeEndpoint endpoint_;
    std::shared_ptr<PipeConnection> player_;
    bool started_ = false;
};

}  // namespace vantric::test
