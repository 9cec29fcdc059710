/*
 * Shows the canvas in a frameless, always-on-top window that covers the primary screen and lets
 * input pass through. The canvas is sized in device pixels, so on a scaled screen it is larger
 * than the logical geometry and is drawn scaled into rect().
 */
#include "projector/board/board_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace vantric::projector {
namespace {

QSize ScreenPixels() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the canvas is 400×300 and the window's geometry is left as it is.
    if (!screen) return {400, 300};
    return screen->geometry().size() * screen->devicePixelRatio();
}

}  // namespace

BoardWindow::BoardWindow() : canvas_(ScreenPixels().width(), ScreenPixels().height()) {
    setWindowTitle("Board");
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_TranslucentBackground);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
}

void BoardWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source composition copies the canvas's alpha as it is, so cleared areas become transparent
    // again instead of blending with what was painted before.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(rect(), canvas_.image());
}

}  // namespace vantric::projector
