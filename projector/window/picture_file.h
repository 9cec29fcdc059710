// Loads a picture file for the projector's window: its pixels as an SDL surface and the
// clockwise turn its Exif orientation asks for. Runs on the thread that received the
// request; the window thread makes the texture.
#pragma once

#include <SDL_surface.h>

#include <memory>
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

// Only regular files are read (a FIFO or device would block the caller). `picture` is set
// when the result is Loaded.
PictureLoad LoadPictureFile(const std::string& path, Picture& picture);

}  // namespace vantric::projector
