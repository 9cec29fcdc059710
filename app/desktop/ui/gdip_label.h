// A painted text: the whole label filled with its background colour, the text in white.
// One alignment value serves both directions: 0 top-left, 1 centred, 2 bottom-right.
// Wrapped at the label's width, or kept on one line: then a text longer than the label ends
// in "…" and the whole text is the label's tool tip.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <string_view>

namespace vantric::desktop::ui {

class GdipLabel : public QWidget {
    Q_OBJECT

public:
    enum Alignment { kNear = 0, kCenter = 1, kFar = 2 };
    // Style bits, combinable.
    enum FontStyle { kRegular = 0, kBold = 1, kItalic = 2, kUnderline = 4, kStrikeout = 8 };

    explicit GdipLabel(QWidget* parent = nullptr);

    void SetText(const QString& text);
    void SetText(std::u16string_view text);
    // An 8-bit text, read as UTF-8.
    void SetTextA(std::string_view text);
    void SetBackColor(QRgb argb);
    void SetFontSize(int pixels);
    void SetFontStyle(int styleBits);
    void SetAlignment(Alignment alignment);
    void SetOneLine(bool oneLine);

    const QString& text() const { return text_; }
    bool oneLine() const { return oneLine_; }
    // The text as drawn: on one line, cut to the label's width.
    QString shownText() const;
    QRgb backColor() const { return back_; }

    // The text on one line; the height it takes when wrapped at `width`.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont TextFont() const;
    void UpdateToolTip();

    QString text_;
    QRgb back_ = 0xFF000000;
    int fontSize_ = 12;
    int fontStyle_ = kRegular;
    Alignment alignment_ = kNear;
    bool oneLine_ = false;
};

}  // namespace vantric::desktop::ui
