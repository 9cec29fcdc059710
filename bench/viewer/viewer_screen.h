// The viewing PC's display as the bench reads it back from its X server: whether a point
// shows a colour, and a digest of a small region that changes with every new picture.
#pragma once

#include <cstdint>
#include <string>

struct _XDisplay;

namespace vantric::bench {

class ViewerScreen {
public:
    explicit ViewerScreen(const std::string& displayName);
    ~ViewerScreen();
    ViewerScreen(const ViewerScreen&) = delete;
    ViewerScreen& operator=(const ViewerScreen&) = delete;

    bool open() const { return display_ != nullptr; }
    // True when the pixel at (x, y) of the root window is within 40 of rgb on each channel.
    bool Shows(int x, int y, uint32_t rgb);
    // FNV-1a of the root window's pixels in the rectangle.
    uint64_t RegionDigest(int x, int y, int width, int height);

private:
    _XDisplay* display_;
};

}  // namespace vantric::bench
