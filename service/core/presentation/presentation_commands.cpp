/*
 * Relays a phone's presentation session to the capture helper's presentation library. Handle takes
 * each phone message and dispatches on its first byte through HandleCommand. Slide commands and
 * exits are forwarded to the channel with no answer to the phone. Titles and details go through
 * RelayReply, which copies the helper's reply to the transport. SlideImage asks the helper for an
 * image path and SendFile streams that file as a u32 size followed by its bytes. Any failed answer
 * sets answerFailed_, which stays set.
 */
#include "service/core/presentation/presentation_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/utf16.h"
#include "common/settings/settings_record.h"
#include "service/core/files/file_actions.h"
#include "service/core/input/input_synthesizer.h"
#include "service/core/phone/network.h"
#include "service/core/phone/phone_message_sinks.h"

namespace vantric::service {
PresentationCommands::PresentationCommands(CNetwork& transport, PresentationChannel& channel, PhoneMessageSinks& input,
                                           const FileUser& user, uint32_t width)
    : transport_(transport),
      channel_(channel),
      input_(input),
      user_(user),
      width_(width == 0 ? kDefaultSlideWidth : std::min(width, kMaxSlideWidth)),
      height_(width_ * 3 / 4),
      reply_(kPresentationReplyCapacity) {}

bool PresentationCommands::Open(const UserFolders& folders) {
    uint8_t field[kPresentationFolderFieldSize];
    static_assert(sizeof folders.specialFolderAppData == kPresentationFolderFieldSize);
    // Zeroing the field first leaves every unit past the folder's text at zero.
    std::memset(field, 0, sizeof field);
    ByteWriter w(field, sizeof field);
    for (const char16_t unit : FieldText(folders.specialFolderAppData)) w.U16Le(unit);
    uint8_t answer[1];
    // The helper's one-byte answer is not inspected; any returned length counts as success.
    return channel_.Request(CaptureOp::PresentationOpen, field, answer).has_value();
}

void PresentationCommands::Close() { channel_.Request(CaptureOp::PresentationClose, {}); }

bool PresentationCommands::RelayReply(CaptureOp op, std::span<const uint8_t> payload) {
    const std::optional<size_t> length = channel_.Request(op, payload, reply_);
    // A missing or empty helper reply sends nothing to the phone and is not a failure; only a
    // failed send returns false.
    if (!length || *length == 0) return true;
    return transport_.Send(reply_.data(), static_cast<uint32_t>(*length)) >= 0;
}

void PresentationCommands::SlideCommand(CaptureOp op, std::span<const uint8_t> message, bool firstSlide) {
    // The first word is message bytes 1 to 4 as stored; the second the big-endian value at
    // bytes 2 to 5 plus one (FirstSlide: 1).
    ByteReader r(message.subspan(1));
    const uint32_t stored = r.U32Le();
    // For this read to succeed the message needs at least 5 bytes, so subspan(2) below stays in
    // range. A message that is too short sends nothing to the helper.
    if (!r.ok()) return;
    uint32_t second = 1;
    if (!firstSlide) {
        ByteReader at2(message.subspan(2));
        // For example, bytes 1 to 5 of 00 00 00 03 09 give a stored word of 0x03000000 and a
        // second word of 0x309 + 1.
        second = at2.U32Be() + 1;
        if (!at2.ok()) return;
    }
    uint8_t payload[8];  // native (little-endian) words for the helper
    ByteWriter w(payload, sizeof payload);
    w.U32Le(stored);
    w.U32Le(second);
    channel_.Request(op, payload);
}

bool PresentationCommands::SendFile(const std::string& path) {
    std::optional<ReadableFile> file;
    // The file is opened inside user_.Run so the desktop user's permissions apply.
    user_.Run([&] { file = OpenRegularFile(path); });
    // A missing file, or one of 4 GiB or more, is announced as 0 bytes. That counts as success
    // when the zero is sent.
    if (!file || file->size > UINT32_MAX) return transport_.SendU32(0) >= 0;
    if (transport_.SendU32(static_cast<uint32_t>(file->size)) < 0) return false;
    std::vector<uint8_t> piece(kSlideImagePiece);
    uint64_t left = file->size;
    while (left > 0) {
        // Each read is capped by the bytes still owed, so a file that grew after opening never
        // sends more than the announced size.
        const ssize_t got = read(file->file.fd(), piece.data(), std::min<uint64_t>(piece.size(), left));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The file shrank or failed: the phone's byte count cannot be met.
            VLOG_WARN("presentation", "slide image %s ended early", path.c_str());
            return false;
        }
        // got is at most kSlideImagePiece, so it fits the u32 length.
        if (transport_.Send(piece.data(), static_cast<uint32_t>(got)) < 0) return false;
        left -= static_cast<uint64_t>(got);
    }
    return true;
}

bool PresentationCommands::SlideImage(std::span<const uint8_t> message) {
    ByteReader r(message.subspan(1));
    const uint32_t slide = r.U32Be();
    const uint32_t n = r.U32Be();
    // A message shorter than 9 bytes is ignored and the phone gets no answer.
    if (!r.ok()) return true;
    uint8_t payload[16];
    ByteWriter w(payload, sizeof payload);
    w.U32Le(slide);
    // For example, 01 00000002 00000000 asks for slide 2 with a second word of 1, followed by the
    // session's width and height.
    w.U32Le(n + 1);
    w.U32Le(width_);
    w.U32Le(height_);
    uint8_t pathBytes[kSlideImagePathBytes];
    const std::optional<size_t> length = channel_.Request(CaptureOp::PresentationGetSlideImage, payload, pathBytes);
    // The path ends where the reply ends (a NUL within it ends it earlier).
    std::u16string path = length ? Utf16FromLe(std::span<const uint8_t>(pathBytes, *length)) : std::u16string();
    path = std::u16string(FieldText(path.data(), path.size()));
    // No reply, or an empty path, is answered with a zero size.
    if (path.empty()) return transport_.SendU32(0) >= 0;
    return SendFile(Utf16ToUtf8(path));
}

bool PresentationCommands::Handle(std::span<const uint8_t> message) {
    if (message.empty()) return true;
    // Close ends the session without marking an answer as failed.
    if (message[0] == static_cast<uint8_t>(PhonePresentationMsg::Close)) return false;
    const bool handled = HandleCommand(message);
    // HandleCommand returns false only when an answer to the phone failed, and the flag then stays
    // set for the session's lifetime.
    if (!handled) answerFailed_ = true;
    return handled;
}

bool PresentationCommands::HandleCommand(std::span<const uint8_t> message) {
    const auto data = message.subspan(1);
    switch (static_cast<PhonePresentationMsg>(message[0])) {
        case PhonePresentationMsg::ListOpen: return RelayReply(CaptureOp::PresentationGetTitles, {});
        case PhonePresentationMsg::SlideImage: return SlideImage(message);
        case PhonePresentationMsg::FirstSlide:
            SlideCommand(CaptureOp::PresentationSelectSlide, message, true);
            return true;
        case PhonePresentationMsg::Details:
            if (data.size() < 2) return true;
            // Only the second data byte (message byte 2) is passed to the helper; data shorter
            // than 2 bytes is ignored.
            return RelayReply(CaptureOp::PresentationGetDetail, data.subspan(1, 1));
        case PhonePresentationMsg::SelectSlide:
            SlideCommand(CaptureOp::PresentationSelectSlide, message, false);
            return true;
        case PhonePresentationMsg::Run: SlideCommand(CaptureOp::PresentationRun, message, false); return true;
        case PhonePresentationMsg::ExitShow: channel_.Request(CaptureOp::PresentationExitRun, {}); return true;
        case PhonePresentationMsg::Close: return false;
        case PhonePresentationMsg::KeyboardReport:
            // Shorter reports are dropped and longer ones are cut to the fixed size, as with the
            // mouse report below.
            if (data.size() >= kKeyboardReportSize) input_.KeyboardReport(data.first(kKeyboardReportSize));
            return true;
        case PhonePresentationMsg::PointerControl: input_.PointerControl(data); return true;
        case PhonePresentationMsg::MouseReport:
            if (data.size() >= kMouseReportSize) input_.MouseReport(data.first(kMouseReportSize));
            return true;
    }
    // Command bytes outside the enum are ignored and keep the session open.
    return true;
}

}  // namespace vantric::service
