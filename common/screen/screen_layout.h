// The records the service and the capture helper share for the screen stream: the 80-byte
// capture options, the two shared sections (encoded video units, cursor records) with the
// names of their sections, mutexes and events, and the cursor records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantric::screen {

// --- sections ---------------------------------------------------------------------------
// Both sections start with SharedBufferHeader: u8 State (non-zero = free, 0 = holds data),
// u32 little-endian Length, then the data.
struct SharedBufferHeader {
    uint8_t State;
    uint8_t Length[4];
};
static_assert(sizeof(SharedBufferHeader) == 5);
inline constexpr size_t kSharedBufferHeaderSize = sizeof(SharedBufferHeader);
inline constexpr size_t kStateOffset = 0;
inline constexpr size_t kLengthOffset = 1;
inline constexpr size_t kDataOffset = 5;

// EncodedFrameSection: one encoded video unit.
inline constexpr size_t kEncodedFrameSectionSize = 0x1000000;
inline constexpr size_t kMaxEncodedUnit = kEncodedFrameSectionSize - kSharedBufferHeaderSize;
inline constexpr char kEncodingSectionName[] = "Global\\Quorel_EncodingBuffer";
inline constexpr char kEncodingMutexName[] = "Global\\quorel_cap_encodingBufLock";
inline constexpr char kEncodingEventName[] = "Global\\quorel_cap_gotencodingdata";  // manual reset

// CursorSection: one cursor record.
inline constexpr size_t kCursorSectionSize = 0x4200;
inline constexpr size_t kMaxCursorRecord = kCursorSectionSize - kSharedBufferHeaderSize;
static_assert(kMaxCursorRecord == 16891);
inline constexpr char kCursorSectionName[] = "Global\\Quorel_CursorBuffer";
inline constexpr char kCursorMutexName[] = "Global\\quorel_cap_cursorBufLock";
inline constexpr char kCursorEventName[] = "Global\\quorel_cap_cursorchanged";  // auto reset

// --- cursor records -----------------------------------------------------------------------
// CursorRecord: u32 BE Flags (1 = showing), f32 X and f32 Y (native little-endian): the
// pointer relative to the capture monitor's origin over its width and height.
inline constexpr size_t kCursorRecordSize = 12;
inline constexpr uint32_t kCursorShowing = 1;
// CursorShapeRecord forms: A = record + u32 BE IDC (16 bytes); B = record + u32 0 + u32 BE
// hotspot x + u32 BE hotspot y + PNG (24 + n); C = record + hotspot x + hotspot y + image (20 + n).
inline constexpr size_t kCursorFormASize = 16;
inline constexpr size_t kCursorFormBHeaderSize = 24;
inline constexpr size_t kCursorFormCHeaderSize = 20;
// An image larger than this is never published.
inline constexpr size_t kMaxCursorImage = 16876;

// The standard pointer identifiers, in the order in which they are matched.
inline constexpr std::array<uint32_t, 16> kStandardCursorIds = {32650, 32512, 32515, 32649, 32651, 32513, 32641, 32648,
                                                                32640, 32646, 32643, 32645, 32642, 32644, 32516, 32514};

// Writes the 12-byte CursorRecord at out (which must hold 12 bytes).
void WriteCursorRecord(uint8_t* out, uint32_t flags, float x, float y);

// --- capture options ----------------------------------------------------------------------
// Twenty 32-bit signed integers, little-endian, in this order.
struct CaptureOptions {
    int32_t MonitorIndex = 0;
    int32_t ConfigByte2 = 0;
    int32_t MaxLongSide = 0;
    int32_t MaxShortSide = 0;
    int32_t FrameRate = 30;
    int32_t ConfigByte12 = 0;
    int32_t ChangeDisplayMode = 0;
    int32_t ConfigByte13 = 0;
    int32_t ConfigByte17 = 0;
    int32_t CursorAsIconFile = 0;
    int32_t EncoderParam = 0;
    int32_t MinWidth = 0;
    int32_t MaxWidth = 0;
    int32_t MinHeight = 0;
    int32_t MaxHeight = 0;
    int32_t RequestedWidth = 0;
    int32_t RequestedHeight = 0;
    int32_t StandardCursorIds = 0;
    int32_t CursorMoveUpdates = 1;
    int32_t EncoderCodec = 0;

    bool operator==(const CaptureOptions&) const = default;
};
static_assert(sizeof(CaptureOptions) == 80);
inline constexpr size_t kCaptureOptionsBytes = sizeof(CaptureOptions);
inline constexpr int32_t kMinFrameRate = 30;

std::array<uint8_t, kCaptureOptionsBytes> SerializeCaptureOptions(const CaptureOptions& options);
// nullopt when fewer than 80 bytes are given.
std::optional<CaptureOptions> ParseCaptureOptions(std::span<const uint8_t> bytes);

}  // namespace vantric::screen
