/*
 * Paints a push button entirely by itself, its face chosen from two colours by a hover flag that
 * the enter and leave events keep up to date. Hover handling is switched on so those events
 * arrive; the setters store colours and repaint, and the pressed and focused states are drawn on
 * top of the face.
 */
#include "app/desktop/ui/hover_button.h"

#include <QPainter>

#include "app/desktop/ui/theme.h"

namespace vantric::desktop::ui {

HoverButton::HoverButton(QWidget* parent) : HoverButton(QString(), parent) {}

HoverButton::HoverButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), normal_(kDialogColor), hover_(kPageColor), text_(kTextColor) {
    setAttribute(Qt::WA_Hover);
}

void HoverButton::SetFaceColors(QRgb normal, QRgb hover) {
    normal_ = normal;
    hover_ = hover;
    update();
}

void HoverButton::SetTextColor(QRgb rgb) {
    text_ = rgb;
    update();
}

QColor HoverButton::FaceColor() const { return QColor::fromRgba(hovered_ ? hover_ : normal_); }

void HoverButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor face = FaceColor();
    // While the button is held down the face is drawn darker.
    if (isDown()) face = face.darker(120);
    painter.fillRect(rect(), face);
    painter.setPen(face.lighter(170));
    // The border is a lighter shade of the face, inset one pixel so it stays inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // A disabled button takes the palette's disabled button-text colour instead of its own text
    // colour.
    painter.setPen(isEnabled() ? QColor::fromRgba(text_) : palette().color(QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        // In the text's colour: the style's mark is drawn in the accent colour, which the
        // accent face would hide.
        painter.setPen(QPen(QColor::fromRgba(text_), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

void HoverButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    // The flag is set before the base class handles the event, so the repaint it asks for already
    // uses the hover face.
    QPushButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

}  // namespace vantric::desktop::ui
