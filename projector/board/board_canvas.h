// The whiteboard's picture: a transparent screen-sized image the strokes are drawn on. A
// stroke's pen is the screen width times its width; an eraser paints the background colour
// (or clears to transparent with its white flag) over what is there.
//
// Threads: the GUI thread only.
#pragma once

#include <QImage>

#include <vector>

#include "projector/board/board.h"

namespace vantric::projector {

class BoardCanvas {
public:
    BoardCanvas(int width, int height);

    void DrawSegment(const BoardSegment& segment, uint32_t background);
    // Clears to transparent, fills with the background when it is not 0, draws every stroke.
    void Redraw(const std::vector<Stroke>& strokes, uint32_t background);

    const QImage& image() const { return image_; }

private:
    void DrawLine(const Stroke& pen, BoardPoint from, BoardPoint to, uint32_t background);

    QImage image_;
};

}  // namespace vantric::projector
