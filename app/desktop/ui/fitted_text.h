// Texts that may be longer than the control showing them. A user's name inside a fixed
// layout is cut at the end with "…" to the room the control's style leaves, the whole text
// then in the tool tip; a long option text is broken into lines at its spaces.
#pragma once

#include <QString>

class QCheckBox;
class QFont;
class QLabel;
class QPushButton;
class QRadioButton;

namespace vantric::desktop::ui {

// `text` cut at its end to `room` pixels of `font`; the whole text when it fits.
QString FittedText(const QString& text, const QFont& font, int room);

void SetFittedText(QCheckBox& box, const QString& text);
void SetFittedText(QLabel& label, const QString& text);
// `note` follows the text and is always shown whole: the text alone is cut.
void SetFittedText(QPushButton& button, const QString& text, const QString& note = {});

// `text` broken at spaces into lines of at most `room` pixels of `font` (a longer word
// keeps a line of its own).
QString WrappedText(const QString& text, const QFont& font, int room);
// A radio button's text in as many lines as its width needs (its height must hold them).
void SetWrappedText(QRadioButton& radio, const QString& text);

}  // namespace vantric::desktop::ui
