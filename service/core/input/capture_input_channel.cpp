#include "service/core/input/capture_input_channel.h"

#include "base/log.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"

namespace vantric::service {
namespace {

constexpr const char* kLog = "input";

std::unique_ptr<std::vector<uint8_t>> NewFrame() {
    return std::make_unique<std::vector<uint8_t>>(MaxPipeMessageSize(), 0);
}

// Builds the frame at the start of the buffer; the rest keeps whatever it held, as the
// receiver goes by the length field.
bool BuildFrame(std::vector<uint8_t>& frame, CaptureOp op, std::span<const uint8_t> payload) {
    // A non-null payload pointer makes the builder write the length field also when it is 0.
    static constexpr uint8_t kNoPayload = 0;
    return BuildPipeMessage(frame.data(), static_cast<uint32_t>(frame.size()), static_cast<uint16_t>(op),
                            payload.empty() ? &kNoPayload : payload.data(), static_cast<uint32_t>(payload.size())) == 1;
}

}  // namespace

CaptureInputChannel::CaptureInputChannel(PipeEndpoint& endpoint) : endpoint_(endpoint) {}

CaptureInputChannel::~CaptureInputChannel() {
    std::lock_guard guard(lock_);
    ReleaseHeld();
}

void CaptureInputChannel::AcquireIfNeeded() {
    if (!connection_) connection_ = endpoint_.AcquireConnection(kCaptureServerPipe, true);
}

void CaptureInputChannel::ReleaseHeld() {
    if (connection_) endpoint_.ReleaseConnection(connection_);
    connection_.reset();
}

void CaptureInputChannel::Reconnect() {
    ReleaseHeld();
    AcquireIfNeeded();
}

bool CaptureInputChannel::WriteFrame(const std::vector<uint8_t>& frame) {
    if (!connection_) return false;
    std::lock_guard io(endpoint_.ioLock());
    return connection_->Write(frame.data(), static_cast<uint32_t>(frame.size()));
}

void CaptureInputChannel::OpenInput() {
    std::lock_guard guard(lock_);
    inputFrame_ = NewFrame();
    AcquireIfNeeded();
}

void CaptureInputChannel::StartStream() {
    std::lock_guard guard(lock_);
    streamFrame_ = NewFrame();
    AcquireIfNeeded();
    BuildFrame(*streamFrame_, CaptureOp::StartTouchStylus, {});
    if (!WriteFrame(*streamFrame_)) VLOG_WARN(kLog, "the capture helper did not get the touch start");
}

void CaptureInputChannel::StopStream() {
    std::lock_guard guard(lock_);
    if (connection_) {
        std::unique_ptr<std::vector<uint8_t>> frame = streamFrame_ ? std::move(streamFrame_) : NewFrame();
        BuildFrame(*frame, CaptureOp::StopTouchStylus, {});
        if (!WriteFrame(*frame)) VLOG_WARN(kLog, "the capture helper did not get the touch stop");
    }
    ReleaseHeld();
    streamFrame_.reset();
}

void CaptureInputChannel::Close() {
    std::lock_guard guard(lock_);
    ReleaseHeld();
    inputFrame_.reset();
}

void CaptureInputChannel::SendInputRecord(const input::InputRecord& record) {
    std::lock_guard guard(lock_);
    if (!inputFrame_) return;
    const input::InputBytes bytes = input::EncodeInputRecord(record);
    if (!BuildFrame(*inputFrame_, CaptureOp::InjectInput, bytes)) return;
    if (WriteFrame(*inputFrame_)) return;
    Reconnect();
    if (!WriteFrame(*inputFrame_)) VLOG_WARN(kLog, "an input record was lost: the capture helper is not reachable");
}

void CaptureInputChannel::SendStreamMessage(CaptureOp op, std::span<const uint8_t> payload) {
    std::lock_guard guard(lock_);
    if (!streamFrame_) return;
    if (!BuildFrame(*streamFrame_, op, payload)) {
        VLOG_WARN(kLog, "a %zu-byte input message does not fit a pipe message", payload.size());
        return;
    }
    if (WriteFrame(*streamFrame_)) return;
    // A restarted helper needs its touch and pen injectors again; the failed message itself
    // is not repeated.
    Reconnect();
    BuildFrame(*streamFrame_, CaptureOp::StartTouchStylus, {});
    if (!WriteFrame(*streamFrame_)) VLOG_WARN(kLog, "the capture helper is not reachable");
}

void CaptureInputChannel::SendTouchContacts(std::span<const uint8_t> payload) {
    SendStreamMessage(CaptureOp::TouchContacts, payload);
}

void CaptureInputChannel::SendCursorPosition(std::span<const uint8_t> payload) {
    SendStreamMessage(CaptureOp::MoveCursor, payload);
}

void CaptureInputChannel::SendStylusSample(std::span<const uint8_t> payload) {
    SendStreamMessage(CaptureOp::StylusSample, payload);
}

void CaptureInputChannel::SendAbsoluteMouse(std::span<const uint8_t> payload) {
    SendStreamMessage(CaptureOp::MoveMouseAbsolute, payload);
}

bool CaptureInputChannel::IsConnected() const {
    std::lock_guard guard(lock_);
    return connection_ != nullptr;
}

}  // namespace vantric::service
