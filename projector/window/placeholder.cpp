/*
 * Builds the placeholder as a 320×200 ARGB surface. It fills the surface with one colour, then
 * paints a full-width band of a second colour across the middle.
 */
#include "projector/window/placeholder.h"

namespace vantric::projector {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

}  // namespace

SurfacePtr MakePlaceholderPicture() {
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!surface) return nullptr;
    SDL_FillRect(surface.get(), nullptr, SDL_MapRGB(surface->format, 40, 44, 53));
    // The band starts at 9/20 of the height and is a tenth of the height tall. At 200 rows it
    // covers rows 90 to 109, so it is centred on row 100.
    const SDL_Rect band{0, kHeight * 9 / 20, kWidth, kHeight / 10};
    SDL_FillRect(surface.get(), &band, SDL_MapRGB(surface->format, 0, 134, 195));
    return surface;
}

}  // namespace vantric::projector
