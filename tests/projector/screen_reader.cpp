/*
 * Reads what an X display shows so tests can check it, and keeps a picture of it. ReadScreen grabs
 * the root window once into 0xRRGGBB pixels. ScreenShows reads repeatedly under WaitUntil until a
 * check holds, then passes the last read to SaveScreenshot whether or not the check held. Near
 * compares two colours channel by channel.
 */
#include "tests/projector/screen_reader.h"

#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "tests/support/wait_until.h"

namespace vantric::test {

Screen ReadScreen(const std::string& display) {
    Screen screen;
    Display* connection = XOpenDisplay(display.c_str());
    // Without a connection the screen stays empty, and ScreenShows counts that as not yet shown.
    if (!connection) return screen;
    const Window root = DefaultRootWindow(connection);
    XWindowAttributes attributes{};
    XGetWindowAttributes(connection, root, &attributes);
    XImage* image = XGetImage(connection, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image) {
        screen.width = attributes.width;
        screen.height = attributes.height;
        screen.pixels.resize(static_cast<size_t>(screen.width) * screen.height);
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x)
                screen.pixels[static_cast<size_t>(y) * screen.width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
        XDestroyImage(image);
    }
    XCloseDisplay(connection);
    return screen;
}

void SaveScreenshot(const Screen& screen, const std::string& name) {
    if (screen.pixels.empty()) return;
    std::filesystem::create_directories(VANTRIC_SCREENSHOT_DIR);
    // The copy gets an opaque alpha byte on every pixel for the ARGB surface, and the caller's
    // screen is left unchanged.
    std::vector<uint32_t> argb(screen.pixels);
    for (uint32_t& p : argb) p |= 0xFF000000u;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), screen.width, screen.height, 32,
                                                              screen.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    IMG_SavePNG(surface, (std::string(VANTRIC_SCREENSHOT_DIR) + "/projector-" + name + ".png").c_str());
    SDL_FreeSurface(surface);
}

bool ScreenShows(const std::string& display, const std::string& name, const std::function<bool(const Screen&)>& check) {
    Screen screen;
    const bool shown = WaitUntil([&] {
        screen = ReadScreen(display);
        // An unreadable display fails this try without calling check.
        return !screen.pixels.empty() && check(screen);
    });
    // The screen is saved even when the check failed, so a failing test leaves the last screen to
    // look at.
    SaveScreenshot(screen, name);
    return shown;
}

bool Near(uint32_t rgb, uint32_t expected, int tolerance) {
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((rgb >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        // One channel beyond the tolerance is enough to fail.
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

}  // namespace vantric::test
