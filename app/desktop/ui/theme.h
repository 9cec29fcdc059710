// The desktop app's dark theme: colours, fonts, the Fusion style with a dark palette, and the
// conversion from dialog units (the layout unit of the window layouts) to logical pixels.
// Sizes are logical pixels: Qt multiplies them by the screen's scale itself.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

class QApplication;
class QWidget;

namespace vantric::desktop::ui {

// Colours (QRgb is 0xAARRGGBB).
inline constexpr QRgb kDialogColor = 0xFF282C35;            // RGB(40, 44, 53): dialogs, side-bar items
inline constexpr QRgb kPageColor = 0xFF343843;              // RGB(52, 56, 67): pages, selected side-bar item
inline constexpr QRgb kAccentColor = 0xFF0086C3;            // RGB(0, 134, 195): banners and main buttons
inline constexpr QRgb kAccentHoverColor = 0xFF005683;       // RGB(0, 86, 131): push buttons under the mouse
inline constexpr QRgb kAccentHoverLightColor = 0xFF005693;  // RGB(0, 86, 147): picture buttons under the mouse
inline constexpr QRgb kErrorColor = 0xFFFF0000;             // RGB(255, 0, 0): error lines
inline constexpr QRgb kTextColor = 0xFFFFFFFF;              // white text
inline constexpr QRgb kPictureHoverColor = 0xFF646464;      // RGB(100, 100, 100): default hover of picture buttons
inline constexpr QRgb kSplashCaptionColor = 0xFF29D708;     // the start-up splash's caption
// Alpha of a picture button's colour while it is disabled.
inline constexpr int kDisabledAlpha = 100;

// Fusion style, the dark palette, and the fonts of `uiLanguageId` (a Windows language id,
// 0x0409 English (US)). Call once after the QApplication exists.
void ApplyTheme(QApplication& application, uint16_t uiLanguageId);

// The font family of the controls: CJK Simplified Chinese for a Chinese UI, else DejaVu Sans.
QString ControlFontFamily();
// The family of the splash caption: Traditional Chinese for Taiwan and Chinese Traditional,
// Simplified Chinese for China, else DejaVu Sans.
QString CaptionFontFamily(uint16_t uiLanguageId);
// A font of the controls' family at `pixelSize`.
QFont ControlFont(int pixelSize, bool bold = false);

// The widget's background colour; the rest of its palette (edit and list bases, text) stays
// the theme's.
void SetWindowColor(QWidget& widget, QRgb colour);

// Dialog units to logical pixels: x by 1.5, y by 1.625. A rectangle converts its two edges,
// so neighbouring controls stay flush.
int DluX(int x);
int DluY(int y);
QRect DluRect(int x, int y, int width, int height);
QSize DluSize(int width, int height);
// `rect` made at least `height` pixels high around the same centre line: a text row whose
// dialog units are lower than the line height of our font.
QRect AtLeastHigh(QRect rect, int height);

}  // namespace vantric::desktop::ui
