// Framing and dispatch of the helper's pipe requests (CaptureOp table).
#include "capture/capture_helper.h"

#include "base/byte_io.h"
#include "common/input/input_record.h"
#include "common/pipe/pipe_message.h"
#include "common/protocol/capture_op.h"

namespace vantric::capture {
namespace {

// Payload bytes each operation reads; a shorter payload makes the request be ignored.
constexpr uint32_t MinimumPayload(CaptureOp op) {
    // Each count covers the bytes the matching case below reads, so the ByteReader never runs past
    // the payload; for example, PresentationGetSlideImage reads four u32 values, 16 bytes.
    switch (op) {
        case CaptureOp::StartCapture: return kCaptureOptionsSize;
        case CaptureOp::TouchContacts: return 1;
        case CaptureOp::PresentationOpen: return kPresentationFolderFieldSize;
        case CaptureOp::PresentationRun:
        case CaptureOp::PresentationSelectSlide:
        case CaptureOp::MoveMouseAbsolute: return 8;
        case CaptureOp::PresentationGetSlideImage: return 16;
        case CaptureOp::PresentationGetDetail: return 1;
        case CaptureOp::MoveCursor:
        case CaptureOp::LimitEncoderBitrate: return 4;
        case CaptureOp::InjectInput: return input::kInputRecordSize;
        case CaptureOp::StylusSample: return kPenSampleSize;
        // Operations with no fixed fields, such as StopCapture or SetClipboardText, accept any
        // payload, even an empty one.
        default: return 0;
    }
}

}  // namespace

void CaptureHelper::HandleRequest(std::span<const uint8_t> request, std::span<uint8_t> reply, uint32_t& replyLength,
                                  bool& emptyReply, uint64_t connection) {
    // A request shorter than a type (the connection probe) is ignored.
    if (request.size() < 2) return;
    // The type is the first two bytes, little-endian: bytes 0x0B 0x00 give 11.
    const uint16_t type = static_cast<uint16_t>(request[0] | (request[1] << 8));
    std::span<const uint8_t> payload;
    // A frame shorter than the header carries a type only and leaves the payload empty, so only
    // operations whose minimum is 0 can run from it.
    if (request.size() >= kPipeMessageHeaderSize) {
        const auto message = ParsePipeMessage(request.data(), request.size());
        if (!message) return;  // a length field past the end of the frame
        payload = message->payload;
    }
    // Types above kCaptureOpLast are dropped here, before the cast to CaptureOp.
    if (type > kCaptureOpLast) return;
    const auto op = static_cast<CaptureOp>(type);
    if (payload.size() < MinimumPayload(op)) return;
    ByteReader in(payload);

    // answerByte gives a one-byte status reply; cases that call neither helper leave replyLength
    // and emptyReply as the caller passed them.
    const auto answerByte = [&](uint8_t value) {
        reply[0] = value;
        replyLength = 1;
    };
    // A zero length from the presentation library becomes an explicit empty reply rather than a
    // replyLength of 0.
    const auto answerBytes = [&](uint32_t count) {
        if (count == 0) {
            emptyReply = true;
        } else {
            replyLength = count;
        }
    };

    switch (op) {
        // The options record is copied whole; this case sends no answer of its own.
        case CaptureOp::StartCapture: {
            CaptureOptionsBytes options;
            in.CopyTo(options.data(), options.size());
            StartCapture(options);
            break;
        }
        case CaptureOp::StopCapture:
            StopCapture();
            answerByte(1);
            break;
        case CaptureOp::TouchContacts: touch_->SubmitTouch(payload); break;
        case CaptureOp::StartTouchStylus: touch_->Start(); break;
        case CaptureOp::StopTouchStylus: touch_->Stop(); break;
        // The connection id is passed so that only the same connection's PresentationClose can
        // release the library.
        case CaptureOp::PresentationOpen:
            presentation_.Open(payload.first(kPresentationFolderFieldSize), connection);
            answerByte(1);
            break;
        case CaptureOp::PresentationRun: {
            // The first value is read into a local before the call because function arguments have
            // no set evaluation order; two in.U32Le() calls in one argument list could swap the
            // values.
            const uint32_t a = in.U32Le();
            presentation_.Run(a, in.U32Le());
            break;
        }
        case CaptureOp::PresentationExitRun: presentation_.ExitRun(); break;
        case CaptureOp::PresentationClose: presentation_.Close(connection); break;
        case CaptureOp::PresentationSelectSlide: {
            const uint32_t a = in.U32Le();
            presentation_.SelectSlide(a, in.U32Le());
            break;
        }
        case CaptureOp::PresentationGetSlideImage: {
            const uint32_t a = in.U32Le();
            const uint32_t b = in.U32Le();
            const uint32_t c = in.U32Le();
            const uint32_t d = in.U32Le();
            answerBytes(presentation_.SlideImage(a, b, c, d, reply));
            break;
        }
        case CaptureOp::PresentationGetTitles: answerBytes(presentation_.Titles(reply)); break;
        case CaptureOp::PresentationGetDetail: answerBytes(presentation_.Detail(in.U8(), reply)); break;
        case CaptureOp::SetClipboardText: answerByte(SetClipboardText(payload) ? 1 : 0); break;
        case CaptureOp::MoveCursor: {
            // Cursor coordinates are big-endian u16, unlike the little-endian presentation fields.
            const uint16_t x = in.U16Be();
            MoveCursor(x, in.U16Be());
            break;
        }
        case CaptureOp::InjectInput: Inject(payload.first(input::kInputRecordSize)); break;
        case CaptureOp::PauseCapture: PauseCapture(true); break;
        case CaptureOp::ResumeCapture: PauseCapture(false); break;
        case CaptureOp::ListMonitors: {
            // ListMonitors needs no payload, so the check avoids reading byte 0 of an empty one;
            // empty or zero means no extend.
            const bool extend = !payload.empty() && payload[0] != 0;
            replyLength = ListMonitors(extend, reply);
            break;
        }
        case CaptureOp::StylusSample: touch_->SubmitStylus(payload); break;
        case CaptureOp::MoveMouseAbsolute: {
            // Absolute mouse coordinates are two big-endian u32 values, x first.
            const uint32_t x = in.U32Be();
            MoveMouseAbsolute(x, in.U32Be());
            break;
        }
        case CaptureOp::LimitEncoderBitrate: {
            // The bitrate the session applies is written back as a little-endian u32, so
            // replyLength becomes the writer's position after it.
            ByteWriter out(reply);
            out.U32Le(LimitEncoderBitrate(in.U32Le()));
            replyLength = static_cast<uint32_t>(out.Position());
            break;
        }
    }
}

}  // namespace vantric::capture
