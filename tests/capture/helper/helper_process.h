// The real QuorelCapture program as a child process, and a client of its pipe that plays
// the service.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/protocol/capture_op.h"
#include "platform/ipc/message_socket.h"

namespace vantric::test {

class HelperProcess {
public:
    // Starts the program with the test's environment plus `env` ("" removes a variable).
    explicit HelperProcess(const std::map<std::string, std::string>& env = {});
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the program to end by itself; its exit code, or -1 after the timeout.
    int WaitForExit(std::chrono::milliseconds timeout);
    // SIGTERM, then its exit code.
    int Stop();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int exitCode_ = -1;
};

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
