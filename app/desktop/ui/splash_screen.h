// The start-up splash: the splash picture with a caption, centred on the primary screen,
// shown while the app makes sure the service runs. With a compositing manager it is drawn
// with per-pixel transparency; without one it is opaque on the dialog colour, cut to the
// picture's shape. The user cannot close it; the upper 67 pixels drag it.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "app/desktop/ui/text_element.h"

namespace vantric::desktop::ui {

class SplashScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDragZoneHeight = 67;

    SplashScreen(const QString& caption, uint16_t uiLanguageId, bool translucent);

    // The service check is over: closes the splash.
    void Finish();

    static bool InDragZone(const QPoint& point) { return point.y() >= 0 && point.y() < kDragZoneHeight; }
    bool translucent() const { return translucent_; }
    const TextElement& caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QImage picture_;
    TextElement caption_;
    bool translucent_;
    bool finished_ = false;
};

// Shows a splash that deletes itself when closed. The answer closes it and may be called
// once, from any thread.
std::function<void()> ShowSplashScreen(const QString& caption, uint16_t uiLanguageId, bool translucent);

}  // namespace vantric::desktop::ui
