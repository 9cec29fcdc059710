/*
 * Holds one caption's text, rectangle, font and colour and draws it word-wrapped from the top left
 * into a painter another widget owns. It saves and restores that painter so its font and pen are
 * left as they were.
 */
#include "app/desktop/ui/text_element.h"

#include <QPainter>

#include <algorithm>

#include "app/desktop/ui/theme.h"

namespace vantric::desktop::ui {
namespace {

constexpr int kCaptionPixelSize = 14;

}  // namespace

TextElement::TextElement(const QRectF& rect, QRgb argb, uint16_t uiLanguageId)
    : rect_(rect), color_(argb), font_(CaptionFontFamily(uiLanguageId)) {
    font_.setPixelSize(kCaptionPixelSize);
}

void TextElement::SetText(std::u16string_view text) {
    // A 300-unit text keeps its first 255 units.
    const size_t kept = std::min(text.size(), kMaxLength);
    text_ = QString::fromUtf16(text.data(), static_cast<qsizetype>(kept));
}

QColor TextElement::DrawColor() const {
    // The alpha of the given colour is not used: it is 255, or 100 while dimmed.
    return QColor(qRed(color_), qGreen(color_), qBlue(color_), dimmed_ ? kDisabledAlpha : 255);
}

void TextElement::Draw(QPainter& painter) const {
    painter.save();
    painter.setFont(font_);
    painter.setPen(DrawColor());
    painter.drawText(rect_, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
    painter.restore();
}

}  // namespace vantric::desktop::ui
