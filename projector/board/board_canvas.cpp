#include "projector/board/board_canvas.h"

#include <QPainter>
#include <QPen>

namespace vantric::projector {
namespace {

constexpr uint32_t kClearColour = 0x00FFFFFF;

// Draws the lines of one pen with one painter.
class LinePainter {
public:
    explicit LinePainter(QImage& image) : painter_(&image), width_(image.width()), height_(image.height()) {
        painter_.setRenderHint(QPainter::Antialiasing);
    }

    void SetPen(const Stroke& pen, uint32_t background) {
        const uint32_t argb = pen.eraser ? (pen.white ? kClearColour : background) : pen.colour;
        painter_.setCompositionMode(pen.eraser ? QPainter::CompositionMode_Source
                                               : QPainter::CompositionMode_SourceOver);
        painter_.setPen(QPen(QColor::fromRgba(argb), static_cast<double>(width_) * pen.width, Qt::SolidLine,
                             Qt::RoundCap, Qt::RoundJoin));
    }

    void Line(BoardPoint from, BoardPoint to) {
        painter_.drawLine(QPointF(width_ * from.x, height_ * from.y), QPointF(width_ * to.x, height_ * to.y));
    }

private:
    QPainter painter_;
    const int width_;
    const int height_;
};

}  // namespace

BoardCanvas::BoardCanvas(int width, int height) : image_(width, height, QImage::Format_ARGB32_Premultiplied) {
    image_.fill(Qt::transparent);
}

void BoardCanvas::DrawSegments(const std::vector<BoardPainter::Segment>& segments) {
    if (segments.empty()) return;
    LinePainter painter(image_);
    for (const BoardPainter::Segment& segment : segments) {
        painter.SetPen(segment.line.pen, segment.background);
        painter.Line(segment.line.from, segment.line.to);
    }
}

void BoardCanvas::Redraw(const std::deque<Stroke>& strokes, uint32_t background) {
    image_.fill(Qt::transparent);
    if (background != 0) image_.fill(QColor::fromRgba(background));
    LinePainter painter(image_);
    for (const Stroke& stroke : strokes) {
        painter.SetPen(stroke, background);
        for (size_t i = 1; i < stroke.points.size(); ++i) painter.Line(stroke.points[i - 1], stroke.points[i]);
    }
}

void BoardCanvas::Draw(const BoardPainter::Work& work) {
    if (work.redraw) Redraw(work.strokes, work.background);
    DrawSegments(work.segments);
}

}  // namespace vantric::projector
