/*
 * Compares the width-to-height ratios of picture and client and splits the leftover space evenly
 * into two bands, so the picture is centred.
 */
#include "common/playback/letterbox.h"

namespace vantric {

PictureRect LetterboxRect(int pictureWidth, int pictureHeight, int clientWidth, int clientHeight) {
    const PictureRect whole{0, 0, clientWidth, clientHeight};
    if (pictureWidth <= 0 || pictureHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return whole;
    const float picture = static_cast<float>(pictureWidth) / static_cast<float>(pictureHeight);
    const float client = static_cast<float>(clientWidth) / static_cast<float>(clientHeight);
    if (picture > client) {
        const int band =
            static_cast<int>(static_cast<float>(clientHeight) - static_cast<float>(clientWidth) / picture) / 2;
        return {0, band, clientWidth, clientHeight - band};
    }
    if (client > picture) {
        const int band =
            static_cast<int>(static_cast<float>(clientWidth) - static_cast<float>(clientHeight) * picture) / 2;
        return {band, 0, clientWidth - band, clientHeight};
    }
    return whole;
}

}  // namespace vantric
