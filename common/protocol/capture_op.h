// The message types on the capture helper's pipe (quorel_pipe_cap_server). Payload
// integers are little-endian unless a field says big-endian.
#pragma once

#include <cstdint>

namespace vantric {

enum class CaptureOp : uint16_t {
    StartCapture = 0,                // CaptureOptions (80 bytes); no reply
    StopCapture = 1,                 // reply: 1 byte, 1
    TouchContacts = 2,               // u8 count (<= 20), count x 16-byte contact; no reply
    StartTouchStylus = 3,            // no reply
    StopTouchStylus = 4,             // no reply
    PresentationOpen = 5,            // UTF-16 folder path in a 520-byte field; reply: 1 byte, 1
    PresentationRun = 6,             // u32 a, u32 b; no reply
    PresentationExitRun = 7,         // no reply
    PresentationClose = 8,           // no reply
    PresentationSelectSlide = 9,     // u32 a, u32 b; no reply
    PresentationGetSlideImage = 10,  // u32 a, b, c, d; reply: UTF-16 path, or empty
    PresentationGetTitles = 11,      // reply: the library's bytes, or empty
    PresentationGetDetail = 12,      // u8 selector; reply: the library's bytes, or empty
    SetClipboardText = 13,           // UTF-16 text, whole payload; reply: 1 byte, 1 set / 0 failed
    MoveCursor = 14,                 // u16 BE x, u16 BE y (0-65535 over the capture monitor)
    InjectInput = 15,                // one 40-byte INPUT record
    PauseCapture = 16,               // no reply
    ResumeCapture = 17,              // no reply
    ListMonitors = 18,               // optional u8 extend flag; reply: u8 count, count x MonitorRecord (BE)
    StylusSample = 19,               // one 36-byte pen sample; no reply
    MoveMouseAbsolute = 20,          // u32 BE x, u32 BE y (0-65535 over the virtual desktop)
    LimitEncoderBitrate = 21,        // u32 bit/s, 0 for no limit; reply: u32 the screen encoder's
                                     // bitrate from now on (never above the one the stream asked
                                     // for), 0 when no stream is encoded
};

inline constexpr uint16_t kCaptureOpLast = static_cast<uint16_t>(CaptureOp::LimitEncoderBitrate);

// Fixed sizes of the payloads above.
inline constexpr uint32_t kCaptureOptionsSize = 80;
inline constexpr uint32_t kTouchContactSize = 16;
inline constexpr uint32_t kMaxTouchContacts = 20;
inline constexpr uint32_t kPenSampleSize = 36;
inline constexpr uint32_t kPresentationFolderFieldSize = 520;
inline constexpr uint32_t kMonitorRecordSize = 24;
inline constexpr uint32_t kSlideImagePathChars = 260;
inline constexpr uint32_t kPresentationReplyCapacity = 102400;

// The name of the virtual display's monitor; its MonitorRecord carries IsVirtual 1.
inline constexpr char kVirtualDisplayName[] = "USB Mobile Monitor Virtual Display";

}  // namespace vantric
