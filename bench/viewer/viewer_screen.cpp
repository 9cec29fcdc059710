/*
 * Reads the viewing PC's screen back through Xlib, one short-lived root-window image per call, to
 * check a point's colour or fingerprint a rectangle. Both methods use the display opened in the
 * constructor, so callers should check open() first.
 */
#include "bench/viewer/viewer_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace vantric::bench {

ViewerScreen::ViewerScreen(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {}

ViewerScreen::~ViewerScreen() {
    if (display_) XCloseDisplay(display_);
}

bool ViewerScreen::Shows(int x, int y, uint32_t rgb) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    // XGetImage returns null when the area cannot be read, and that counts as "not shown".
    if (!image) return false;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const auto near = [](unsigned long a, unsigned long b) {
        return std::abs(static_cast<int>(a) - static_cast<int>(b)) < 40;
    };
    // Treats the pixel as 0xRRGGBB and compares each channel on its own: a red of 200 against 230
    // differs by 30 and passes, while 190 against 230 fails.
    return near(p >> 16 & 0xFF, rgb >> 16 & 0xFF) && near(p >> 8 & 0xFF, rgb >> 8 & 0xFF) && near(p & 0xFF, rgb & 0xFF);
}

uint64_t ViewerScreen::RegionDigest(int x, int y, int width, int height) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // 0 stands for an unreadable region.
    if (!image) return 0;
    uint64_t digest = 1469598103934665603ULL;
    // Visits the pixels row by row, so any changed pixel, or the same pixels in another order,
    // gives another digest.
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            digest ^= XGetPixel(image, column, row);
            digest *= 1099511628211ULL;
        }
    }
    XDestroyImage(image);
    return digest;
}

}  // namespace vantric::bench
