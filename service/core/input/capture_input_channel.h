// The service's long-held connection to the capture helper's pipe, over which keyboard and
// mouse records, touch contacts, pen samples and cursor positions travel. Every message is
// one whole MaxPipeMessageSize-byte pipe message; no reply is read.
//
// Thread use: any input thread may call every method. The channel lock covers the frame
// buffers, the connection handle and the build-and-write of each frame, so two writers never
// share a half-built frame and a buffer is never freed under a writer. Writes also take the
// endpoint's I/O lock, which one-shot transactions on the same connection hold.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "common/input/input_record.h"
#include "common/protocol/capture_op.h"

namespace vantric {
class PipeEndpoint;
class PipeConnection;
}  // namespace vantric

namespace vantric::service {

class CaptureInputChannel {
public:
    explicit CaptureInputChannel(PipeEndpoint& endpoint);
    ~CaptureInputChannel();
    CaptureInputChannel(const CaptureInputChannel&) = delete;
    CaptureInputChannel& operator=(const CaptureInputChannel&) = delete;

    // The input half: a fresh zeroed input frame buffer, and the connection when none is held.
    void OpenInput();
    // A screen stream starts: a fresh stream frame buffer, the connection when none is held,
    // then CaptureOp::StartTouchStylus.
    void StartStream();
    // The stream stops with its input: CaptureOp::StopTouchStylus when connected, then the
    // connection is let go and the stream buffer freed. Touch, pen, cursor and absolute-mouse
    // messages are dropped until the next StartStream.
    void StopStream();
    // Process exit: lets the connection go and frees the input buffer.
    void Close();

    // CaptureOp::InjectInput. Dropped before OpenInput. A failed write reconnects once and
    // writes the same record again.
    void SendInputRecord(const input::InputRecord& record);
    // CaptureOp::TouchContacts, MoveCursor, StylusSample and MoveMouseAbsolute with the
    // payload unchanged. Dropped without a stream buffer or when the payload does not fit. A
    // failed write reconnects once and sends StartTouchStylus instead of the message.
    void SendTouchContacts(std::span<const uint8_t> payload);
    void SendCursorPosition(std::span<const uint8_t> payload);
    void SendStylusSample(std::span<const uint8_t> payload);
    void SendAbsoluteMouse(std::span<const uint8_t> payload);

    bool IsConnected() const;

private:
    void SendStreamMessage(CaptureOp op, std::span<const uint8_t> payload);
    // Writes the whole buffer on the held connection; false when not connected or it failed.
    bool WriteFrame(const std::vector<uint8_t>& frame);
    // Lets the held connection go and takes a new one.
    void Reconnect();
    void AcquireIfNeeded();
    void ReleaseHeld();

    PipeEndpoint& endpoint_;
    mutable std::mutex lock_;
    std::shared_ptr<PipeConnection> connection_;  // null while not open
    std::unique_ptr<std::vector<uint8_t>> inputFrame_;
    std::unique_ptr<std::vector<uint8_t>> streamFrame_;
};

}  // namespace vantric::service
