// The cursor records the helper publishes: the 12-byte position record and the shape
// record in its three forms (standard identifier, PNG, icon file), built from the XFixes
// cursor image.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/screen/screen_layout.h"
#include "platform/x11/cursor_watch.h"

namespace vantric::capture {

// The standard pointer identifier for an X cursor name (first match in the standard order),
// or 0 when the name is not one of them.
uint32_t StandardCursorIdForName(std::string_view name);

// A pointer whose image is fully transparent counts as hidden.
bool IsHiddenCursor(const platform::x11::CursorImage& image);

// The image as a PNG file (un-premultiplied RGBA); nullopt when it cannot be made.
std::optional<std::vector<uint8_t>> EncodeCursorPng(const platform::x11::CursorImage& image);
// The image as an icon file (one 32-bit image with its AND mask); nullopt when it cannot be made.
std::optional<std::vector<uint8_t>> EncodeCursorIcon(const platform::x11::CursorImage& image);

std::vector<uint8_t> PositionRecord(uint32_t flags, float x, float y);

// The shape record for the pointer (null image: no pointer). nullopt when the record must
// not be written at all (its image would not fit the cursor section).
std::optional<std::vector<uint8_t>> ShapeRecord(const platform::x11::CursorImage* image, float x, float y,
                                                const screen::CaptureOptions& options);

}  // namespace vantric::capture
