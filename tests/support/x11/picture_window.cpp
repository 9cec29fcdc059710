/*
 * Opens its own X connection, creates an override-redirect window over the given area and keeps
 * one graphics context for painting it. Fill and Show send their drawing requests and then XSync,
 * which waits until the server has handled them, so a capture taken after either call sees the new
 * pixels. The destructor frees the context, the window and the connection in that order.
 */
#include "tests/support/x11/picture_window.h"

#include <X11/Xutil.h>

#include <stdexcept>

namespace vantric::test {

PictureWindow::PictureWindow(int x, int y, int width, int height, const std::string& displayName)
    : width_(width), height_(height) {
    // An empty name passes null, which makes Xlib use $DISPLAY.
    display_ = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display_) throw std::runtime_error("cannot open the X display");
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect, &attributes);
    XMapRaised(display_, window_);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XSync(display_, False);
}

PictureWindow::~PictureWindow() {
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void PictureWindow::Fill(int x, int y, int width, int height, uint32_t rgb) {
    // The 0xRRGGBB value is passed to the server as the pixel value itself.
    XSetForeground(display_, gc_, rgb);
    XFillRectangle(display_, window_, gc_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

void PictureWindow::Show(const std::vector<uint8_t>& bgra) {
    // At least width*height*4 bytes are needed, so a 640x480 window takes 1,228,800; any bytes
    // beyond that are ignored.
    if (bgra.size() < static_cast<size_t>(width_) * height_ * 4)
        throw std::invalid_argument("too few pixels for the window");
    // The image wraps the caller's buffer without copying it: depth 24, 32 bits per pixel, rows of
    // width*4 bytes.
    XImage* image = XCreateImage(display_, DefaultVisual(display_, DefaultScreen(display_)), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint8_t*>(bgra.data())),
                                 static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, width_ * 4);
    XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    XSync(display_, False);
    // The pixels stay the caller's.
    image->data = nullptr;
    // With data cleared, XDestroyImage frees only the image structure and leaves the caller's
    // vector alone.
    XDestroyImage(image);
}

}  // namespace vantric::test
