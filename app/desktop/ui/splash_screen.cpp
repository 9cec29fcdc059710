/*
 * Builds the frameless splash from the splash artwork and a TextElement caption, sizes it to the
 * picture and centres it on the primary screen. paintEvent draws background, picture and caption
 * in that order. ShowSplashScreen shows it with WA_DeleteOnClose and hands back a closer that
 * queues Finish on the GUI thread. closeEvent refuses every close until Finish has set finished_.
 * A left press in the top band hands the move to the window system.
 */
#include "app/desktop/ui/splash_screen.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "app/desktop/ui/artwork.h"
#include "app/desktop/ui/gui_hand_over.h"
#include "app/desktop/ui/theme.h"

namespace vantric::desktop::ui {
namespace {

constexpr int kSplashArtwork = 195;
// Where the caption goes on the picture.
const QRectF kCaptionRect(192, 78, 258, 38);

}  // namespace

SplashScreen::SplashScreen(const QString& caption, uint16_t uiLanguageId, bool translucent)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint),
      picture_(ArtworkImage(kSplashArtwork)),
      caption_(kCaptionRect, kSplashCaptionColor, uiLanguageId),
      translucent_(translucent) {
    caption_.SetText(caption.toStdU16String());
    // Without the artwork the window still gets a fixed 437 by 174 size.
    const QSize size = picture_.isNull() ? QSize(437, 174) : picture_.size();
    setFixedSize(size);
    if (translucent_) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else if (!picture_.isNull()) {
        // Opaque mode clips the window to the picture's alpha, so transparent parts do not show as
        // dialog colour. With no picture there is no mask and the window stays rectangular.
        setMask(QBitmap::fromImage(picture_.createAlphaMask()));
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centred on the full screen geometry: on a 1920 px wide screen at x 0, a 437 px splash
        // goes to x 741. Without a primary screen the position is left as it is.
        move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }
}

void SplashScreen::Finish() {
    finished_ = true;
    close();
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (translucent_) {
        // Source mode writes fully transparent pixels instead of blending onto what was there.
        // SourceOver then returns so the picture blends over them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        painter.fillRect(rect(), QColor::fromRgba(kDialogColor));
    }
    painter.drawImage(rect(), picture_);
    painter.setRenderHint(QPainter::TextAntialiasing);
    caption_.Draw(painter);
}

void SplashScreen::mousePressEvent(QMouseEvent* event) {
    // Only a left press in the top 67 px of a native window starts the move, and the press still
    // goes on to QWidget.
    if (event->button() == Qt::LeftButton && InDragZone(event->position().toPoint()) && windowHandle()) {
        windowHandle()->startSystemMove();
    }
    QWidget::mousePressEvent(event);
}

void SplashScreen::closeEvent(QCloseEvent* event) {
    // Start-up goes on only once the service check is over.
    if (!finished_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

std::function<void()> ShowSplashScreen(const QString& caption, uint16_t uiLanguageId, bool translucent) {
    auto* splash = new SplashScreen(caption, uiLanguageId, translucent);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    // Only Finish closes the splash, so it lives until this queued call runs.
    return [splash] { RunOnGuiThread([splash] { splash->Finish(); }); };
}

}  // namespace vantric::desktop::ui
