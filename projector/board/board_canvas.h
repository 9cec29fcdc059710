// The whiteboard's picture: a transparent screen-sized image the strokes are drawn on. A
// stroke's pen is the screen width times its width; an eraser paints the background colour
// (or clears to transparent with its white flag) over what is there.
//
// Threads: the GUI thread only.
#pragma once

#include <QImage>

#include <deque>
#include <vector>

#include "projector/board/board.h"
#include "projector/board/board_painter.h"

namespace vantric::projector {

class BoardCanvas {
public:
    BoardCanvas(int width, int height);

    void DrawSegments(const std::vector<BoardPainter::Segment>& segments);
    // Clears to transparent, fills with the background when it is not 0, draws every stroke.
    void Redraw(const std::deque<Stroke>& strokes, uint32_t background);
    // A redraw when the work asks for one, then its segments.
    void Draw(const BoardPainter::Work& work);

    const QImage& image() const { return image_; }

private:
    QImage image_;
};

}  // namespace vantric::projector
