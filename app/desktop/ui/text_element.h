// A text drawn into another widget's painting (not a widget of its own): a layout rectangle,
// at most 255 characters, the caption font of the UI language at 14 px, one colour, drawn at
// alpha 100 while dimmed.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <string_view>

class QPainter;

namespace vantric::desktop::ui {

class TextElement {
public:
    static constexpr size_t kMaxLength = 255;

    TextElement(const QRectF& rect, QRgb argb, uint16_t uiLanguageId);

    // Keeps the first 255 characters (UTF-16 units).
    void SetText(std::u16string_view text);
    void SetDimmed(bool dimmed) { dimmed_ = dimmed; }
    void SetRect(const QRectF& rect) { rect_ = rect; }

    const QString& text() const { return text_; }
    const QRectF& rect() const { return rect_; }
    const QFont& font() const { return font_; }
    // The colour the text is drawn in now.
    QColor DrawColor() const;

    // Draws the text into the rectangle, near-aligned.
    void Draw(QPainter& painter) const;

private:
    QRectF rect_;
    QRgb color_;
    QFont font_;
    QString text_;
    bool dimmed_ = false;
};

}  // namespace vantric::desktop::ui
