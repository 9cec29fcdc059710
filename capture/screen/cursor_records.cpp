/*
 * Builds the screen stream's cursor records from X cursor images: a position record, optionally
 * followed by a hotspot and an image. ShapeRecord chooses the payload from the options: a standard
 * cursor id matched from the X cursor name, an .ico file or a PNG. When StandardCursorIds is set
 * but the name has no id, a zero id is written and the PNG path follows. Both image encoders first
 * convert premultiplied ARGB to straight alpha and accept only images of 1 to 256 pixels per side.
 */
#include "capture/screen/cursor_records.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/byte_io.h"
#include "base/log.h"

namespace vantric::capture {
namespace {

using platform::x11::CursorImage;

struct NamedCursor {
    uint32_t id;
    // Unused trailing slots stay empty; StandardCursorIdForName rejects an empty name first, so
    // these slots never match.
    std::array<std::string_view, 4> names;
};

// X cursor names of each standard pointer, in the order identifiers are matched. The
// application-icon and plain size pointers have no X counterpart.
constexpr NamedCursor kNamedCursors[] = {
    {32650, {"left_ptr_watch", "progress"}},
    {32512, {"left_ptr", "default", "arrow", "top_left_arrow"}},
    {32515, {"crosshair", "cross", "tcross"}},
    {32649, {"hand1", "hand2", "pointer"}},
    {32651, {"question_arrow", "help"}},
    {32513, {"xterm", "text"}},
    {32648, {"not-allowed", "crossed_circle", "forbidden"}},
    {32646, {"fleur", "move", "all-scroll"}},
    {32643, {"top_right_corner", "bottom_left_corner", "nesw-resize", "fd_double_arrow"}},
    {32645, {"sb_v_double_arrow", "ns-resize", "v_double_arrow"}},
    {32642, {"top_left_corner", "bottom_right_corner", "nwse-resize", "bd_double_arrow"}},
    {32644, {"sb_h_double_arrow", "ew-resize", "h_double_arrow"}},
    {32516, {"sb_up_arrow", "up-arrow", "center_ptr"}},
    {32514, {"watch", "wait"}},
};

// Premultiplied ARGB → straight RGBA bytes.
std::vector<uint8_t> StraightRgba(const CursorImage& image) {
    std::vector<uint8_t> rgba(image.argb.size() * 4);
    for (size_t i = 0; i < image.argb.size(); ++i) {
        const uint32_t p = image.argb[i];
        const uint32_t a = p >> 24;
        // The division rounds to nearest and clamps at 255, and fully transparent pixels become 0.
        // Example: a=128, c=64 gives (16320+64)/128 = 128.
        const auto un = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
        rgba[i * 4 + 0] = static_cast<uint8_t>(un((p >> 16) & 0xFF));
        rgba[i * 4 + 1] = static_cast<uint8_t>(un((p >> 8) & 0xFF));
        rgba[i * 4 + 2] = static_cast<uint8_t>(un(p & 0xFF));
        rgba[i * 4 + 3] = static_cast<uint8_t>(a);
    }
    return rgba;
}

bool ValidImage(const CursorImage& image) {
    // The argb count must equal width × height, so the encoders never index past the pixel data.
    return image.width > 0 && image.height > 0 && image.width <= 256 && image.height <= 256 &&
           image.argb.size() == static_cast<size_t>(image.width) * image.height;
}

void AppendHotspot(std::vector<uint8_t>& record, const CursorImage& image) {
    ByteWriter writer(record);
    // The hotspot follows the position record as two big-endian u32 values, x then y.
    writer.U32Be(image.hotspotX);
    writer.U32Be(image.hotspotY);
}

}  // namespace

uint32_t StandardCursorIdForName(std::string_view name) {
    if (name.empty()) return 0;
    for (const NamedCursor& cursor : kNamedCursors) {
        if (std::find(cursor.names.begin(), cursor.names.end(), name) != cursor.names.end()) return cursor.id;
    }
    return 0;
}

bool IsHiddenCursor(const CursorImage& image) {
    // An empty pixel list also counts as hidden.
    return std::all_of(image.argb.begin(), image.argb.end(), [](uint32_t p) { return (p >> 24) == 0; });
}

std::optional<std::vector<uint8_t>> EncodeCursorPng(const CursorImage& image) {
    if (!ValidImage(image)) return std::nullopt;
    const std::vector<uint8_t> rgba = StraightRgba(image);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call, with a null buffer, only asks for the needed size; the second writes into a
    // buffer of that size and may report a smaller final size.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        VLOG_WARN("cursor", "PNG size query failed: %s", png.message);
        return std::nullopt;
    }
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
        VLOG_WARN("cursor", "PNG encoding failed: %s", png.message);
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

std::optional<std::vector<uint8_t>> EncodeCursorIcon(const CursorImage& image) {
    if (!ValidImage(image)) return std::nullopt;
    const uint32_t w = image.width;
    const uint32_t h = image.height;
    // Each mask row is padded to 32 bits: w = 20 gives 4 bytes and w = 40 gives 8.
    const uint32_t maskStride = ((w + 31) / 32) * 4;
    // Example: a 32×32 cursor has 40 + 4096 + 128 = 4264 image bytes.
    const uint32_t imageBytes = 40 + w * h * 4 + maskStride * h;
    std::vector<uint8_t> out;
    ByteWriter writer(out);
    // ICONDIR and its one entry.
    writer.U16Le(0);
    writer.U16Le(1);  // icon
    writer.U16Le(1);
    // A 256-pixel side is written as 0 because the directory entry holds only one byte.
    writer.U8(static_cast<uint8_t>(w == 256 ? 0 : w));
    writer.U8(static_cast<uint8_t>(h == 256 ? 0 : h));
    writer.U8(0);
    writer.U8(0);
    writer.U16Le(1);
    writer.U16Le(32);
    writer.U32Le(imageBytes);
    // The image data starts right after the 6-byte ICONDIR and its 16-byte entry.
    writer.U32Le(6 + 16);
    // BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
    writer.U32Le(40);
    writer.U32Le(w);
    writer.U32Le(h * 2);
    writer.U16Le(1);
    writer.U16Le(32);
    writer.U32Le(0);
    writer.U32Le(w * h * 4 + maskStride * h);
    writer.U32Le(0);
    writer.U32Le(0);
    writer.U32Le(0);
    writer.U32Le(0);
    // Colour rows bottom-up as straight BGRA, then the AND mask (set where transparent).
    const std::vector<uint8_t> rgba = StraightRgba(image);
    // row counts down from h-1 to 0 without wrapping the unsigned index below zero.
    for (uint32_t row = h; row-- > 0;) {
        for (uint32_t col = 0; col < w; ++col) {
            const uint8_t* p = &rgba[(row * w + col) * 4];
            writer.U8(p[2]);
            writer.U8(p[1]);
            writer.U8(p[0]);
            writer.U8(p[3]);
        }
    }
    for (uint32_t row = h; row-- > 0;) {
        std::vector<uint8_t> mask(maskStride, 0);
        for (uint32_t col = 0; col < w; ++col) {
            // Mask bits run from the high bit: column 0 is 0x80 in byte 0, and column 9 is 0x40 in
            // byte 1.
            if (rgba[(row * w + col) * 4 + 3] == 0) mask[col / 8] |= static_cast<uint8_t>(0x80 >> (col % 8));
        }
        writer.Bytes(mask.data(), mask.size());
    }
    return out;
}

std::vector<uint8_t> PositionRecord(uint32_t flags, float x, float y) {
    std::vector<uint8_t> record(screen::kCursorRecordSize);
    screen::WriteCursorRecord(record.data(), flags, x, y);
    return record;
}

std::optional<std::vector<uint8_t>> ShapeRecord(const CursorImage* image, float x, float y,
                                                const screen::CaptureOptions& options) {
    // A null or fully transparent image yields only the position record, with the showing flag
    // clear.
    const bool showing = image && !IsHiddenCursor(*image);
    std::vector<uint8_t> record = PositionRecord(showing ? screen::kCursorShowing : 0, x, y);
    if (!showing) return record;
    const auto fits = [](const std::vector<uint8_t>& r) { return r.size() <= screen::kMaxCursorRecord; };
    if (options.StandardCursorIds != 0) {
        ByteWriter writer(record);
        // A matched id ends the record right after the id, with no hotspot or image.
        if (const uint32_t id = StandardCursorIdForName(image->name)) {
            writer.U32Be(id);
            return record;
        }
        writer.U32Be(0);
    } else if (options.CursorAsIconFile != 0) {
        const auto icon = EncodeCursorIcon(*image);
        // An icon that fails or exceeds kMaxCursorImage leaves a showing record with no image,
        // while an oversized whole record gives no record at all.
        if (!icon || icon->size() > screen::kMaxCursorImage) return record;
        AppendHotspot(record, *image);
        record.insert(record.end(), icon->begin(), icon->end());
        return fits(record) ? std::optional(std::move(record)) : std::nullopt;
    }
    const auto png = EncodeCursorPng(*image);
    // A PNG that fails to encode still yields the showing position record, but one over
    // kMaxCursorImage yields no record.
    if (!png) return record;
    if (png->size() > screen::kMaxCursorImage) return std::nullopt;
    AppendHotspot(record, *image);
    record.insert(record.end(), png->begin(), png->end());
    return fits(record) ? std::optional(std::move(record)) : std::nullopt;
}

}  // namespace vantric::capture
