/*
 * Paints the button itself rather than through the style. paintEvent picks the disc or the rounded
 * rectangle from whether text() is empty, and sizeHint measures the same pieces so the asked-for
 * size matches what is drawn. Each setter stores its value and repaints. FillColor derives the
 * face colour from hover, clickability and the enabled state. hovered_ changes only through
 * SetHovered, which repaints only on a real change.
 */
#include "app/desktop/ui/picture_button.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>

#include "app/desktop/ui/artwork.h"
#include "app/desktop/ui/theme.h"

namespace vantric::desktop::ui {
namespace {

// Space left and right of the image of a text button.
constexpr int kPadding = 10;
// Share of the width and height left empty on each side of a round button's image.
constexpr double kRoundImageMargin = 0.3;
// The side a round button asks for.
constexpr int kRoundSide = 40;

}  // namespace

// WA_Hover makes Qt deliver enter and leave events. normal_ and disabled_ stay opaque black until
// SetBackColor.
PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent), hover_(kPictureHoverColor) {
    setAttribute(Qt::WA_Hover);
}

void PictureButton::SetImage(int artworkId) { SetImage(ArtworkImage(artworkId)); }

void PictureButton::SetImage(const QImage& image) {
    image_ = image;
    update();
}

void PictureButton::SetBackColor(QRgb argb) {
    normal_ = argb;
    // Only the alpha changes: 0xFF0086C3 gives a disabled colour of 0x640086C3, alpha 100.
    disabled_ = qRgba(qRed(argb), qGreen(argb), qBlue(argb), kDisabledAlpha);
    update();
}

void PictureButton::SetHoverColor(QRgb argb) {
    hover_ = argb;
    update();
}

void PictureButton::SetImageSize(int pixels) {
    imageSize_ = pixels;
    update();
}

void PictureButton::SetFontSize(int pixels) {
    fontSize_ = pixels;
    update();
}

void PictureButton::SetTextCentred(bool centred) {
    textCentred_ = centred;
    update();
}

void PictureButton::SetClickable(bool clickable) {
    clickable_ = clickable;
    // A plain picture drops out of the Tab order and lets mouse events pass to the widget below,
    // so it is neither clicked nor hovered.
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, !clickable);
    // Clears a hover left from before, so the face returns to its normal colour.
    if (!clickable) SetHovered(false);
}

QColor PictureButton::FillColor() const {
    if (hovered_ && clickable_) return QColor::fromRgba(hover_);
    return QColor::fromRgba(isEnabled() ? normal_ : disabled_);
}

QSize PictureButton::sizeHint() const {
    if (text().isEmpty()) return QSize(kRoundSide, kRoundSide);
    const int imageSide = image_.isNull() ? 0 : imageSize_;
    const QFontMetrics metrics(ControlFont(fontSize_));
    // Three paddings: before the image, between image and text, and after the text, where paint
    // puts the text at imageSide + 2 * kPadding. A 24 px image and 60 px of text ask for 114 px.
    return QSize(imageSide + 3 * kPadding + metrics.horizontalAdvance(text()), std::max(imageSide, metrics.height()));
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(FillColor());
    const int w = width();
    const int h = height();
    const QString label = text();
    if (label.isEmpty()) {
        painter.drawEllipse(QRectF(0, 0, w, h));
        if (!image_.isNull()) {
            // Thirty per cent of each side stays empty. A 40 by 40 disc leaves a 16 by 16 room
            // from 12 px in; a 60 by 40 one leaves 24 by 16, where a square image is scaled to 16
            // by 16 and centred.
            const int dx = static_cast<int>(w * kRoundImageMargin);
            const int dy = static_cast<int>(h * kRoundImageMargin);
            // A button wider than high keeps the picture's proportions, centred.
            QRect room(dx, dy, w - 2 * dx, h - 2 * dy);
            QRect fitted(QPoint(), image_.size().scaled(room.size(), Qt::KeepAspectRatio));
            fitted.moveCenter(room.center());
            painter.drawImage(fitted, image_);
        }
        return;
    }
    // Corners scale with height: a 30 px high button gets 6 px corners.
    const int radius = h / 5;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w, h), radius, radius);
    painter.drawPath(path);
    int imageSide = 0;
    if (!image_.isNull()) {
        imageSide = imageSize_;
        painter.drawImage(QRect(kPadding, (h - imageSide) / 2, imageSide, imageSide), image_);
    }
    painter.setFont(ControlFont(fontSize_));
    painter.setPen(QColor::fromRgba(kTextColor));
    if (textCentred_) {
        // With no image, the whole width is the centring room; otherwise it starts one padding
        // after the image.
        const int left = imageSide == 0 ? 0 : imageSide + kPadding;
        painter.drawText(QRect(left, 0, w - left, h), Qt::AlignCenter, label);
    } else {
        painter.drawText(QRect(imageSide + 2 * kPadding, 0, w, h), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    if (hasFocus()) {
        // White, as the text: the style's mark is drawn in the accent colour, which an accent
        // face would hide.
        painter.setPen(QPen(QColor::fromRgb(kTextColor), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

void PictureButton::enterEvent(QEnterEvent* event) {
    // Only a clickable button turns hovered, while leaving always clears the state.
    if (clickable_) SetHovered(true);
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    SetHovered(false);
    QAbstractButton::leaveEvent(event);
}

void PictureButton::SetHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    update();
}

}  // namespace vantric::desktop::ui
