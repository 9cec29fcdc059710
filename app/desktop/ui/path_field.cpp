/*
 * Shows a read-only path in a line edit, shortened by leaving out folders in its middle. Each
 * change of text, size, font or style reruns Elide, which measures the style's text rectangle,
 * stores the shortened text and sets the tool tip to the whole path only when it was cut.
 * paintEvent draws the line edit's panel and then only that stored text.
 */
#include "app/desktop/ui/path_field.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>

namespace vantric::desktop::ui {
namespace {

const QChar kSeparator('/');
// Stands for the folders left out.
const QString kLeftOut = QStringLiteral("/\u2026/");

// A line edit keeps this much room beside its text inside the contents rectangle.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

}  // namespace

QString ElidedPath(const QString& path, const QFont& font, int room) {
    const QFontMetrics metrics(font);
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= room; };
    if (fits(path)) return path;
    // "/home/a/b" splits into "", "home", "a", "b": the root stays with the first name.
    const QStringList names = path.split(kSeparator);
    const qsizetype count = names.size();
    // For an absolute path the empty first part and the first name are kept together, so the start
    // reads "/home".
    qsizetype head = names.front().isEmpty() ? 2 : 1;
    qsizetype tail = 1;
    const auto joined = [&](qsizetype h, qsizetype t) {
        return names.mid(0, h).join(kSeparator) + kLeftOut + names.mid(count - t).join(kSeparator);
    };
    // At least one name must be left out. The tail grows first, then the head: "/home/a/b/c/d"
    // becomes "/home/…/d", then "/home/…/c/d" while it still fits.
    if (head + tail < count && fits(joined(head, tail))) {
        while (head + tail + 1 < count && fits(joined(head, tail + 1))) ++tail;
        while (head + tail + 1 < count && fits(joined(head + 1, tail))) ++head;
        return joined(head, tail);
    }
    // Without the leading slash: "…/d" for a path ending in "d".
    const QString lastName = kLeftOut.mid(1) + names.back();
    if (count > 1 && fits(lastName)) return lastName;
    // When even the last name does not fit, the characters in the middle are cut.
    return metrics.elidedText(path, Qt::ElideMiddle, room);
}

PathField::PathField(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    connect(this, &QLineEdit::textChanged, this, &PathField::Elide);
}

QRect PathField::TextRect() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, this)
        .marginsRemoved(textMargins())
        .adjusted(kHorizontalMargin, kVerticalMargin, -kHorizontalMargin, -kVerticalMargin);
}

void PathField::Elide() {
    // The room is the text rectangle's width, the same rectangle paintEvent draws in.
    shown_ = ElidedPath(text(), font(), TextRect().width());
    setToolTip(shown_ == text() ? QString() : text());
    update();
}

void PathField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    // The stored shortened text is drawn here instead of the line edit's own text.
    painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, shown_);
}

void PathField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    Elide();
}

void PathField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Elide();
}

}  // namespace vantric::desktop::ui
