/*
 * Paints a label's text by itself: the whole rectangle filled with the back colour, then the text
 * in a font built from the pixel size and style bits, either wrapped or cut to one line. Each
 * setter stores its value and asks for a repaint. The setters that change what fits on one line,
 * and each resize, also recompute the tool tip, which holds the whole text only while the one-line
 * text is cut.
 */
#include "app/desktop/ui/gdip_label.h"

#include <QFontMetrics>
#include <QPainter>

#include <limits>

#include "app/desktop/ui/theme.h"

namespace vantric::desktop::ui {
namespace {

Qt::Alignment QtAlignment(GdipLabel::Alignment alignment) {
    switch (alignment) {
        case GdipLabel::kCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
        // Any value other than kCenter and kFar, kNear included, falls through to top-left.
        case GdipLabel::kFar: return Qt::AlignRight | Qt::AlignBottom;
        case GdipLabel::kNear: break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

}  // namespace

GdipLabel::GdipLabel(QWidget* parent) : QWidget(parent) {}

void GdipLabel::SetText(const QString& text) {
    text_ = text;
    UpdateToolTip();
    update();
}

void GdipLabel::SetText(std::u16string_view text) {
    SetText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void GdipLabel::SetTextA(std::string_view text) {
    SetText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void GdipLabel::SetBackColor(QRgb argb) {
    back_ = argb;
    update();
}

void GdipLabel::SetFontSize(int pixels) {
    fontSize_ = pixels;
    UpdateToolTip();
    update();
}

void GdipLabel::SetFontStyle(int styleBits) {
    fontStyle_ = styleBits;
    UpdateToolTip();
    update();
}

void GdipLabel::SetAlignment(Alignment alignment) {
    alignment_ = alignment;
    update();
}

void GdipLabel::SetOneLine(bool oneLine) {
    oneLine_ = oneLine;
    UpdateToolTip();
    update();
}

QString GdipLabel::shownText() const {
    // The cut is made to the full widget width, with no margin.
    return oneLine_ ? QFontMetrics(TextFont()).elidedText(text_, Qt::ElideRight, width()) : text_;
}

void GdipLabel::UpdateToolTip() { setToolTip(oneLine_ && shownText() != text_ ? text_ : QString()); }

void GdipLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateToolTip();
}

QFont GdipLabel::TextFont() const {
    // The bold bit goes to ControlFont and the other bits are applied here: style bits 3 give bold
    // italic.
    QFont font = ControlFont(fontSize_, (fontStyle_ & kBold) != 0);
    font.setItalic((fontStyle_ & kItalic) != 0);
    font.setUnderline((fontStyle_ & kUnderline) != 0);
    font.setStrikeOut((fontStyle_ & kStrikeout) != 0);
    return font;
}

// With no flags the size is that of the text unwrapped, one row per line it already holds.
QSize GdipLabel::sizeHint() const { return QFontMetrics(TextFont()).size(0, text_); }

int GdipLabel::heightForWidth(int width) const {
    // A height that never limits the text, so only wrapping at the given width decides the result.
    const QRect room(0, 0, width, std::numeric_limits<int>::max() / 2);
    return QFontMetrics(TextFont()).boundingRect(room, Qt::TextWordWrap, text_).height();
}

void GdipLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode copies the back colour's alpha into the pixels instead of blending it, so a
    // translucent back colour stays translucent; the text is then blended normally.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), QColor::fromRgba(back_));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setFont(TextFont());
    painter.setPen(QColor::fromRgba(kTextColor));
    if (oneLine_) {
        painter.drawText(rect(), QtAlignment(alignment_) | Qt::TextSingleLine, shownText());
    } else {
        painter.drawText(rect(), QtAlignment(alignment_) | Qt::TextWordWrap, text_);
    }
}

}  // namespace vantric::desktop::ui
