/*
 * Fits control texts into the pixel room their widget's style leaves: cut at the end with an
 * ellipsis and the whole text moved to the tool tip, or broken into lines at spaces. Each setter
 * builds a button style option carrying the new text, asks the style for the width of the contents
 * rectangle and hands that width to FittedText or WrappedText. A label instead measures its
 * contents rectangle less its margin on both sides.
 */
#include "app/desktop/ui/fitted_text.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace vantric::desktop::ui {
namespace {

template <typename Control>
void Show(Control& control, const QString& text, int room) {
    const QString fitted = FittedText(text, control.font(), room);
    control.setText(fitted);
    // The tool tip is emptied when the text fits and holds the whole text when it was cut.
    control.setToolTip(fitted == text ? QString() : text);
}

QStyleOptionButton ButtonOption(const QAbstractButton& button, const QString& text) {
    QStyleOptionButton option;
    // The option takes the widget's state, font and rectangle; the text is set too, so the style
    // measures with the text about to be shown.
    option.initFrom(&button);
    option.text = text;
    return option;
}

}  // namespace

QString FittedText(const QString& text, const QFont& font, int room) {
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, room);
}

QString WrappedText(const QString& text, const QFont& font, int room) {
    const QFontMetrics metrics(font);
    QStringList lines;
    QString line;
    // Skipping empty parts makes runs of spaces count as one; an empty or all-space text gives an
    // empty result.
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + ' ' + word;
        // The first word of a line is always taken, so a word wider than the room stands on its
        // own line. With room 100 and "aa bb" 110 wide, the lines are "aa" and "bb".
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > room) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines.join('\n');
}

void SetWrappedText(QRadioButton& radio, const QString& text) {
    const QStyleOptionButton option = ButtonOption(radio, text);
    const int room = radio.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &radio).width();
    radio.setText(WrappedText(text, radio.font(), room));
}

void SetFittedText(QCheckBox& box, const QString& text) {
    const QStyleOptionButton option = ButtonOption(box, text);
    Show(box, text, box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box).width());
}

void SetFittedText(QLabel& label, const QString& text) {
    Show(label, text, label.contentsRect().width() - 2 * label.margin());
}

void SetFittedText(QPushButton& button, const QString& text, const QString& note) {
    const QStyleOptionButton option = ButtonOption(button, text);
    const int contents = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
    const int room = contents - button.style()->pixelMetric(QStyle::PM_ButtonMargin, &option, &button);
    // The note's width comes off the room first and the note is then appended whole, so only the
    // text before it is cut.
    const QString fitted = FittedText(text, button.font(), room - QFontMetrics(button.font()).horizontalAdvance(note));
    button.setText(fitted + note);
    button.setToolTip(fitted == text ? QString() : text + note);
}

}  // namespace vantric::desktop::ui
