// A client of the real QuorelCapture program's pipe that plays the service.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/protocol/capture_op.h"
#include "platform/ipc/message_socket.h"

namespace vantric::test {

class CaptureClient {
public:
    // Connects to the helper's pipe, trying until it is served or the timeout passes.
    static std::optional<CaptureClient> Connect(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // One PipeMessage of the operation (type given raw, so unknown types can be sent too).
    bool Send(uint16_t type, std::span<const uint8_t> payload = {});
    bool Send(CaptureOp op, std::span<const uint8_t> payload = {}) { return Send(static_cast<uint16_t>(op), payload); }
    // A whole MaxPipeMessageSize-byte frame, as the service's input channel writes them.
    bool SendWholeFrame(CaptureOp op, std::span<const uint8_t> payload);
    bool SendRaw(std::span<const uint8_t> bytes);
    // The next reply; nullopt when the connection ended.
    std::optional<std::vector<uint8_t>> Read();
    // Sends StopCapture and reads: true when the very next reply is its single 1 byte,
    // so nothing sent before it was answered.
    bool NothingAnsweredBefore();

private:
    explicit CaptureClient(platform::MessageSocket socket) : socket_(std::move(socket)) {}
    platform::MessageSocket socket_;
};

}  // namespace vantric::test
