#include "projector/board/board_canvas.h"

#include <QPainter>
#include <QPen>

namespace vantric::projector {
namespace {

constexpr uint32_t kClearColour = 0x00FFFFFF;

}  // namespace

BoardCanvas::BoardCanvas(int width, int height) : image_(width, height, QImage::Format_ARGB32_Premultiplied) {
    image_.fill(Qt::transparent);
}

void BoardCanvas::DrawLine(const Stroke& pen, BoardPoint from, BoardPoint to, uint32_t background) {
    const int width = image_.width();
    const int height = image_.height();
    const uint32_t argb = pen.eraser ? (pen.white ? kClearColour : background) : pen.colour;
    QPainter painter(&image_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(pen.eraser ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(QColor::fromRgba(argb), static_cast<double>(width) * pen.width, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.drawLine(QPointF(width * from.x, height * from.y), QPointF(width * to.x, height * to.y));
}

void BoardCanvas::DrawSegment(const BoardSegment& segment, uint32_t background) {
    DrawLine(segment.pen, segment.from, segment.to, background);
}

void BoardCanvas::Redraw(const std::vector<Stroke>& strokes, uint32_t background) {
    image_.fill(Qt::transparent);
    if (background != 0) image_.fill(QColor::fromRgba(background));
    for (const Stroke& stroke : strokes)
        for (size_t i = 1; i < stroke.points.size(); ++i)
            DrawLine(stroke, stroke.points[i - 1], stroke.points[i], background);
}

}  // namespace vantric::projector
