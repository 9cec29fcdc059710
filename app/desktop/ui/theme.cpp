/*
 * Keeps the chosen control font family and applies the dark Fusion look. ApplyTheme loads the
 * artwork, sets the family from the UI language, then installs the style, the palette and a 13 px
 * application font. ControlFont and ControlFontFamily read that family later, so before ApplyTheme
 * they give DejaVu Sans. The caption family depends on the language alone, and the dialog-unit
 * helpers are plain arithmetic.
 */
#include "app/desktop/ui/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

#include <cmath>

#include "app/desktop/ui/artwork.h"
#include "app/shell/language_file.h"

namespace vantric::desktop::ui {
namespace {

constexpr char kLatinFamily[] = "DejaVu Sans";
constexpr char kSimplifiedChineseFamily[] = "Noto Sans CJK SC";
constexpr char kTraditionalChineseFamily[] = "Noto Sans CJK TC";

// Set by ApplyTheme on the GUI thread before any control paints.
QString& ControlFamily() {
    // A function-local static, so it is built on first use and kept for the whole process.
    static QString family = kLatinFamily;
    return family;
}

QPalette DarkPalette() {
    const QColor dialog = QColor::fromRgba(kDialogColor);
    const QColor page = QColor::fromRgba(kPageColor);
    const QColor text = QColor::fromRgba(kTextColor);
    const QColor dimmed(140, 144, 153);
    QPalette palette;
    palette.setColor(QPalette::Window, dialog);
    palette.setColor(QPalette::WindowText, text);
    // Edit and list backgrounds are a little darker than the dialog, so fields stand apart from
    // it.
    palette.setColor(QPalette::Base, dialog.darker(115));
    palette.setColor(QPalette::AlternateBase, dialog);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Button, page);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor::fromRgba(kErrorColor));
    palette.setColor(QPalette::Highlight, QColor::fromRgba(kAccentColor));
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::ToolTipBase, page);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Link, QColor::fromRgba(kAccentColor));
    palette.setColor(QPalette::Light, page.lighter(130));
    palette.setColor(QPalette::Midlight, page.lighter(115));
    palette.setColor(QPalette::Mid, dialog.lighter(110));
    palette.setColor(QPalette::Dark, dialog.darker(130));
    palette.setColor(QPalette::Shadow, Qt::black);
    // Disabled text in windows, fields and buttons turns the same grey as placeholders.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, dimmed);
    }
    return palette;
}

}  // namespace

void ApplyTheme(QApplication& application, uint16_t uiLanguageId) {
    LoadArtwork();
    // Every Chinese UI, Traditional ones too, gets the Simplified family for controls; only the
    // caption family tells them apart.
    ControlFamily() = app::IsChineseUi(uiLanguageId) ? kSimplifiedChineseFamily : kLatinFamily;
    application.setStyle(QStyleFactory::create("Fusion"));
    application.setPalette(DarkPalette());
    QFont font(ControlFamily());
    font.setPixelSize(13);
    application.setFont(font);
}

QString ControlFontFamily() { return ControlFamily(); }

QString CaptionFontFamily(uint16_t uiLanguageId) {
    switch (uiLanguageId) {
        case app::kLanguageChineseTaiwan:
        case app::kLanguageChineseTraditional: return kTraditionalChineseFamily;
        case app::kLanguageChineseChina: return kSimplifiedChineseFamily;
        default: return kLatinFamily;
    }
}

QFont ControlFont(int pixelSize, bool bold) {
    QFont font(ControlFamily());
    // A zero or negative size becomes 1, since a font's pixel size must be positive.
    font.setPixelSize(pixelSize > 0 ? pixelSize : 1);
    font.setBold(bold);
    return font;
}

void SetWindowColor(QWidget& widget, QRgb colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(colour));
    widget.setPalette(palette);
}

// std::lround rounds halves away from zero: DluX(3) is 5 (from 4.5) and DluY(2) is 3 (from 3.25).
int DluX(int x) { return static_cast<int>(std::lround(x * 1.5)); }
int DluY(int y) { return static_cast<int>(std::lround(y * 1.625)); }

QRect DluRect(int x, int y, int width, int height) {
    const int left = DluX(x);
    const int top = DluY(y);
    // At x 3 with width 3 the rectangle is 4 px wide (DluX(6) − DluX(3) = 9 − 5), so it ends at 9,
    // where a control at x 6 starts. DluX(3) alone would give 5 and overlap it.
    return QRect(left, top, DluX(x + width) - left, DluY(y + height) - top);
}

QSize DluSize(int width, int height) { return QSize(DluX(width), DluY(height)); }

QRect AtLeastHigh(QRect rect, int height) {
    if (rect.height() >= height) return rect;
    // The rectangle grows both up and down, and an odd difference puts the spare pixel below: top
    // 10, height 12 made 17 high starts at 8.
    const int top = rect.top() - (height - rect.height()) / 2;
    return QRect(rect.left(), top, rect.width(), height);
}

}  // namespace vantric::desktop::ui
