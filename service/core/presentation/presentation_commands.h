// A phone's presentation session (PhonePresentationMsg): each command is relayed to the
// capture helper's presentation library over the session's channel; titles, details and
// slide images go back to the phone on the session transport.
#pragma once

#include <cstdint>
#include <span>

#include "service/core/files/file_user.h"
#include "service/core/presentation/presentation_channel.h"

namespace vantric {
struct UserFolders;
}

namespace vantric::service {

class CNetwork;
class PhoneMessageSinks;

enum class PhonePresentationMsg : uint8_t {
    ListOpen = 0,
    SlideImage = 1,
    FirstSlide = 2,
    Details = 3,
    SelectSlide = 4,
    Run = 5,
    ExitShow = 6,
    Close = 7,
    KeyboardReport = 8,
    PointerControl = 9,
    MouseReport = 16,
};

inline constexpr uint32_t kDefaultSlideWidth = 640;
// The widest slide image a phone may ask for; a wider request gets this width. The picture
// is rasterised at that size, so the phone's number must not reach the renderer unbounded.
inline constexpr uint32_t kMaxSlideWidth = 4096;
inline constexpr uint32_t kSlideImagePiece = 10240;
// The longest slide-image path the helper may answer (260 UTF-16 characters).
inline constexpr uint32_t kSlideImagePathBytes = 520;

class PresentationCommands {
public:
    // width: the slide-image width of the open request (0 means the default, at most
    // kMaxSlideWidth); the height is three quarters of it. The slide image is read with the desktop user's identity.
    PresentationCommands(CNetwork& transport, PresentationChannel& channel, PhoneMessageSinks& input,
                         const FileUser& user, uint32_t width);

    // PresentationOpen with the AppData folder (a 520-byte field); true when the helper
    // answered.
    bool Open(const UserFolders& folders);
    // PresentationClose.
    void Close();

    // HandlePhonePresentationMsg: false for Close and after an answer that could not be
    // sent (or a slide image that could not be sent whole).
    bool Handle(std::span<const uint8_t> message);

    // An answer could not be sent whole (a slide image that ended early, or a failed send):
    // the phone's byte count is broken and even a TCP session must end.
    bool answerFailed() const { return answerFailed_; }

private:
    // Handle for every message but Close: false when an answer failed.
    bool HandleCommand(std::span<const uint8_t> message);
    bool RelayReply(CaptureOp op, std::span<const uint8_t> payload);
    bool SlideImage(std::span<const uint8_t> message);
    void SlideCommand(CaptureOp op, std::span<const uint8_t> message, bool firstSlide);
    bool SendFile(const std::string& path);

    CNetwork& transport_;
    PresentationChannel& channel_;
    PhoneMessageSinks& input_;
    const FileUser& user_;
    const uint32_t width_;
    const uint32_t height_;
    std::vector<uint8_t> reply_;
    bool answerFailed_ = false;
};

}  // namespace vantric::service
