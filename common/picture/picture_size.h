// The width and height a picture file's header declares, read before anything is decoded,
// so that a picture too large to hold in memory is refused before its pixels are made.
// Knows JPEG, PNG, GIF, BMP, WebP and TIFF: the pictures phones send, and the cursor
// pictures hosts send.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vantric {

// The kind the header was read as: a decoder is to read the file as this kind and no other.
enum class PictureKind { Png, Jpeg, Gif, Bmp, Webp, Tiff };

struct PictureDimensions {
    uint32_t width = 0;
    uint32_t height = 0;
    PictureKind kind = PictureKind::Png;
    uint64_t pixels() const { return static_cast<uint64_t>(width) * height; }
};

// nullopt for another kind of file or a header cut short. For a GIF, the larger of its
// screen and its first image; for a TIFF, the larger of
// the picture and its tiles.
std::optional<PictureDimensions> ReadPictureSize(std::span<const uint8_t> file);

}  // namespace vantric
