// Loads a picture file for the projector's window: its pixels as an SDL surface and the
// clockwise turn its Exif orientation asks for. Runs on the thread that received the
// request; the window thread makes the texture.
#pragma once

#include <SDL_surface.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantric::projector {

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct Picture {
    SurfacePtr surface;
    int rotation = 0;  // clockwise degrees: 0, 90, 180 or 270
};

enum class PictureLoad { Loaded, Missing, Unreadable };

// The most pixels a picture is decoded to: a 50-megapixel photo at full size. A larger JPEG
// is decoded at a half, quarter or eighth of its size; any other larger picture, or one
// whose header gives no size, is refused before it is decoded.
inline constexpr uint64_t kMaxPicturePixels = 50'000'000;

// The screen a picture is shown on; 0 x 0 when unknown.
struct ScreenSize {
    int width = 0;
    int height = 0;
};

// Only regular files are read (a FIFO or device would block the caller). `picture` is set
// when the result is Loaded. The picture is turned by `rotation` (clockwise degrees), else
// as its Exif orientation says. A JPEG is decoded no larger than the screen needs.
PictureLoad LoadPictureFile(const std::string& path, Picture& picture, ScreenSize screen,
                            std::optional<int> rotation = std::nullopt);

}  // namespace vantric::projector
