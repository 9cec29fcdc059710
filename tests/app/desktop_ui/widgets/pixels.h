// Reading the pixels the controls paint.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

namespace vantric::test {

// The widget painted over a fully transparent picture (no window background), so the
// alpha of what it draws can be read.
inline QImage PaintedOverTransparency(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline bool SameRgb(QRgb a, QRgb b, int tolerance = 2) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

inline bool IsWhitish(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200; }

// The bounding box of the whitish (text) pixels; empty when there are none.
inline QRect WhitishBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (IsWhitish(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// A solid square picture of one colour.
inline QImage SolidImage(QRgb argb, int side = 32) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(argb));
    return image;
}

}  // namespace vantric::test
