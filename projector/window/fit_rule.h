// Where a picture is drawn in the projector's window: scaled to fill the window's width or
// height, whichever it reaches first, and centred. A picture turned by 90 or 270 degrees is
// fitted turned; the rectangle returned is then the unturned one that the renderer turns
// about its centre.
#pragma once

namespace vantric::projector {

struct FitRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const FitRect&) const = default;
};

// rotation: clockwise degrees, 0, 90, 180 or 270. Empty sizes give an empty rectangle.
FitRect FitPicture(int pictureWidth, int pictureHeight, int rotation, int windowWidth, int windowHeight);

}  // namespace vantric::projector
