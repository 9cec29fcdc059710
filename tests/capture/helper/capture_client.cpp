/*
 * Implements the test client of the capture helper's pipe: it connects by retrying the open until
 * the helper serves the pipe, frames outgoing operations as pipe messages, and reads one reply
 * message at a time. NothingAnsweredBefore treats a lone 1 byte right after StopCapture as proof
 * that no earlier message got a reply.
 */
#include "tests/capture/helper/capture_client.h"

#include "base/utf16.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "tests/support/wait_until.h"

namespace vantric::test {

std::optional<CaptureClient> CaptureClient::Connect(std::chrono::milliseconds timeout) {
    const std::string name = Utf16ToUtf8(kCaptureServerPipe);
    platform::OpenResult opened;
    // Each try opens with a 1000 ms timeout, and the result of the last try is kept in opened, so
    // its socket can be moved out once the status is Ok.
    if (!vantric::test::WaitUntil(
            [&] { return (opened = platform::MessageSocket::Open(name, 1000)).status == platform::OpenStatus::Ok; },
            timeout))
        return std::nullopt;
    return CaptureClient(std::move(opened.socket));
}

bool CaptureClient::Send(uint16_t type, std::span<const uint8_t> payload) {
    // The frame is exactly header plus payload, so the message carries no padding.
    std::vector<uint8_t> frame(kPipeMessageHeaderSize + payload.size());
    if (!BuildPipeMessage(frame.data(), static_cast<uint32_t>(frame.size()), type, payload.data(),
                          static_cast<uint32_t>(payload.size()))) {
        return false;
    }
    return SendRaw(frame);
}

bool CaptureClient::SendWholeFrame(CaptureOp op, std::span<const uint8_t> payload) {
    // Unlike Send, the frame is the full maximum message size whatever the payload length, and the
    // vector starts zeroed.
    std::vector<uint8_t> frame(kProgramMaxPipeMessageSize);
    if (!BuildPipeMessage(frame.data(), static_cast<uint32_t>(frame.size()), static_cast<uint16_t>(op), payload.data(),
                          static_cast<uint32_t>(payload.size()))) {
        return false;
    }
    return SendRaw(frame);
}

bool CaptureClient::SendRaw(std::span<const uint8_t> bytes) { return socket_.Write(bytes.data(), bytes.size()); }

std::optional<std::vector<uint8_t>> CaptureClient::Read() {
    // The buffer is sized for the largest message and then cut to the length actually read.
    std::vector<uint8_t> buffer(kProgramMaxPipeMessageSize);
    const auto result = socket_.Read(buffer.data(), buffer.size());
    // Any status other than Ok, including the connection ending, gives nullopt.
    if (result.status != platform::ReadStatus::Ok) return std::nullopt;
    buffer.resize(result.length);
    return buffer;
}

bool CaptureClient::NothingAnsweredBefore() {
    if (!Send(CaptureOp::StopCapture)) return false;
    const auto reply = Read();
    // A failed read or any reply other than the single byte 1 gives false.
    return reply && *reply == std::vector<uint8_t>{1};
}

}  // namespace vantric::test
