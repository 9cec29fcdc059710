#include "common/picture/picture_size.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/byte_io.h"

namespace vantric {
namespace {

using Bytes = std::span<const uint8_t>;

bool StartsWith(Bytes file, std::string_view magic, size_t at = 0) {
    return file.size() >= at + magic.size() && std::memcmp(file.data() + at, magic.data(), magic.size()) == 0;
}

// The bytes from `at` on; none when the file is shorter.
Bytes From(Bytes file, size_t at) { return at <= file.size() ? file.subspan(at) : Bytes(); }

std::optional<PictureDimensions> Checked(ByteReader& reader, uint32_t width, uint32_t height) {
    if (!reader.ok()) return std::nullopt;
    return PictureDimensions{width, height};
}

std::optional<PictureDimensions> PngSize(Bytes file) {
    // Signature, then the IHDR chunk: length, "IHDR", width and height.
    if (!StartsWith(file, "IHDR", 12)) return std::nullopt;
    ByteReader reader(From(file, 16));
    const uint32_t width = reader.U32Be();
    return Checked(reader, width, reader.U32Be());
}

std::optional<PictureDimensions> JpegSize(Bytes file) {
    ByteReader reader(From(file, 2));
    while (reader.ok()) {
        if (reader.U8() != 0xFF) return std::nullopt;
        uint8_t marker = reader.U8();
        while (marker == 0xFF && reader.ok()) marker = reader.U8();
        // Markers without a length: restart markers, start and end of image, TEM.
        if ((marker >= 0xD0 && marker <= 0xD9) || marker == 0x01) continue;
        const uint16_t length = reader.U16Be();
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            reader.U8();  // sample precision
            const uint16_t height = reader.U16Be();
            return Checked(reader, reader.U16Be(), height);
        }
        if (length < 2) return std::nullopt;
        reader.Skip(length - 2u);
    }
    return std::nullopt;
}

std::optional<PictureDimensions> GifSize(Bytes file) {
    ByteReader reader(From(file, 6));
    uint32_t width = reader.U16Le();
    uint32_t height = reader.U16Le();
    const uint8_t flags = reader.U8();
    reader.Skip(2);  // background colour, aspect ratio
    if (flags & 0x80) reader.Skip(3u << ((flags & 7) + 1));
    // Extensions up to the first image's descriptor.
    while (reader.ok()) {
        const uint8_t block = reader.U8();
        if (block == 0x2C) {
            reader.Skip(4);  // left, top
            const uint32_t imageWidth = reader.U16Le();
            const uint32_t imageHeight = reader.U16Le();
            return Checked(reader, std::max(width, imageWidth), std::max(height, imageHeight));
        }
        if (block != 0x21) break;
        reader.U8();  // label
        for (uint8_t length = reader.U8(); length != 0 && reader.ok(); length = reader.U8()) reader.Skip(length);
    }
    return Checked(reader, width, height);
}

std::optional<PictureDimensions> BmpSize(Bytes file) {
    ByteReader reader(From(file, 14));
    const uint32_t headerSize = reader.U32Le();
    if (headerSize == 12) {
        const uint32_t width = reader.U16Le();
        return Checked(reader, width, reader.U16Le());
    }
    const int32_t width = reader.I32Le();
    const int32_t height = reader.I32Le();
    // A negative height is a picture stored top row first.
    return Checked(reader, static_cast<uint32_t>(std::abs(static_cast<int64_t>(width))),
                   static_cast<uint32_t>(std::abs(static_cast<int64_t>(height))));
}

std::optional<PictureDimensions> WebpSize(Bytes file) {
    if (StartsWith(file, "VP8 ", 12)) {
        // Frame tag (3 bytes), start code 9D 01 2A, then 14-bit width and height.
        if (file.size() < 30 || file[23] != 0x9D || file[24] != 0x01 || file[25] != 0x2A) return std::nullopt;
        ByteReader reader(From(file, 26));
        const uint32_t width = reader.U16Le() & 0x3FFF;
        return Checked(reader, width, reader.U16Le() & 0x3FFFu);
    }
    if (StartsWith(file, "VP8L", 12)) {
        ByteReader reader(From(file, 20));
        if (reader.U8() != 0x2F) return std::nullopt;
        const uint32_t bits = reader.U32Le();
        return Checked(reader, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (StartsWith(file, "VP8X", 12)) {
        ByteReader reader(From(file, 24));
        const uint32_t width = reader.U16Le() | static_cast<uint32_t>(reader.U8()) << 16;
        const uint32_t height = reader.U16Le() | static_cast<uint32_t>(reader.U8()) << 16;
        return Checked(reader, width + 1, height + 1);
    }
    return std::nullopt;
}

constexpr uint16_t kTiffImageWidth = 256;
constexpr uint16_t kTiffImageLength = 257;
constexpr uint16_t kTiffTileWidth = 322;
constexpr uint16_t kTiffTileLength = 323;
constexpr uint16_t kTiffShort = 3;
constexpr uint16_t kTiffLong = 4;

// A picture's width and height, and its tiles' (libtiff makes a whole tile at a time). The
// size of each must be one SHORT or LONG held in the entry: libtiff reads other integer types
// too (a LONG8's value sits elsewhere in the file), so an entry of another type or count is
// refused rather than read the way libtiff might.
std::optional<PictureDimensions> TiffSize(Bytes file) {
    const bool little = file[0] == 'I';
    auto u16 = [little](ByteReader& r) { return little ? r.U16Le() : r.U16Be(); };
    auto u32 = [little](ByteReader& r) { return little ? r.U32Le() : r.U32Be(); };
    ByteReader header(From(file, 4));
    const uint32_t offset = u32(header);
    if (!header.ok() || offset >= file.size()) return std::nullopt;
    ByteReader reader(From(file, offset));
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<uint32_t> tileWidth;
    std::optional<uint32_t> tileHeight;
    for (uint16_t entries = u16(reader); entries > 0 && reader.ok(); --entries) {
        const uint16_t tag = u16(reader);
        const uint16_t type = u16(reader);
        const uint32_t count = u32(reader);
        // A SHORT value sits in the first two bytes of the value field.
        const uint32_t value = type == kTiffShort ? u16(reader) : u32(reader);
        if (type == kTiffShort) reader.Skip(2);
        std::optional<uint32_t>* size = tag == kTiffImageWidth    ? &width
                                        : tag == kTiffImageLength ? &height
                                        : tag == kTiffTileWidth   ? &tileWidth
                                        : tag == kTiffTileLength  ? &tileHeight
                                                                  : nullptr;
        if (!size || !reader.ok()) continue;
        if ((type != kTiffShort && type != kTiffLong) || count != 1) return std::nullopt;
        // A tag given twice counts once, as its first entry: decoders ignore the later ones.
        if (!*size) *size = value;
    }
    // The entries read before a cut are whole: what they say holds.
    if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
    return PictureDimensions{std::max(*width, tileWidth.value_or(0)), std::max(*height, tileHeight.value_or(0))};
}

// The size as the kind's reader found it, marked with that kind.
std::optional<PictureDimensions> Of(PictureKind kind, std::optional<PictureDimensions> size) {
    if (size) size->kind = kind;
    return size;
}

}  // namespace

std::optional<PictureDimensions> ReadPictureSize(std::span<const uint8_t> file) {
    if (StartsWith(file, "\x89PNG\r\n\x1a\n")) return Of(PictureKind::Png, PngSize(file));
    if (StartsWith(file, "\xFF\xD8")) return Of(PictureKind::Jpeg, JpegSize(file));
    if (StartsWith(file, "GIF87a") || StartsWith(file, "GIF89a")) return Of(PictureKind::Gif, GifSize(file));
    if (StartsWith(file, "BM")) return Of(PictureKind::Bmp, BmpSize(file));
    if (StartsWith(file, "RIFF") && StartsWith(file, "WEBP", 8)) return Of(PictureKind::Webp, WebpSize(file));
    if (StartsWith(file, std::string_view("II*\0", 4)) || StartsWith(file, std::string_view("MM\0*", 4)))
        return Of(PictureKind::Tiff, TiffSize(file));
    return std::nullopt;
}

}  // namespace vantric
