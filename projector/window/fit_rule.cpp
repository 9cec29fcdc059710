/*
 * Fits a picture into the window keeping its shape, centres it, and for a quarter turn fits the
 * turned sides and hands back the unturned box.
 */
#include "projector/window/fit_rule.h"

#include <utility>

namespace vantric::projector {

FitRect FitPicture(int pictureWidth, int pictureHeight, int rotation, int windowWidth, int windowHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return {};
    const bool turned = rotation == 90 || rotation == 270;
    double w = pictureWidth;
    double h = pictureHeight;
    if (turned) std::swap(w, h);
    FitRect box;
    // Worked: 1920x1080 in a 1280x1024 window is the wider shape, so it fills the width: height
    // 1280/1920*1080 = 720, y = (1024-720)/2 = 152.
    if (w / h >= static_cast<double>(windowWidth) / windowHeight) {
        box.width = windowWidth;
        box.height = static_cast<int>(windowWidth / w * h);
        box.y = (windowHeight - box.height) / 2;
    } else {
        box.height = windowHeight;
        box.width = static_cast<int>(windowHeight / h * w);
        box.x = (windowWidth - box.width) / 2;
    }
    if (!turned) return box;
    // Worked: 1920x1080 turned 90 in a 1920x1080 window fits as 607x1080 at (656, 0), which
    // unturned is 1080x607 at (420, 236), with the same centre.
    FitRect unturned;
    unturned.width = box.height;
    unturned.height = box.width;
    unturned.x = box.x + (box.width - unturned.width) / 2;
    unturned.y = box.y + (box.height - unturned.height) / 2;
    return unturned;
}

}  // namespace vantric::projector
