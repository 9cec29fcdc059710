// Where a picture is drawn in the window so that it keeps its aspect ratio: black bands
// above and below a wider picture, left and right of a narrower one.
#pragma once

namespace vantric {

struct PictureRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const PictureRect&) const = default;
};

// The rectangle, in client pixels, of a picture drawn letterboxed into the client area.
// Empty sizes give the whole client area.
PictureRect LetterboxRect(int pictureWidth, int pictureHeight, int clientWidth, int clientHeight);

}  // namespace vantric
