/*
 * Grabs widgets as 32-bit ARGB images, saves them as PNG files named by their scale, and pumps the
 * Qt event loop until a condition holds. SaveScreenshot builds on the other two.
 */
#include "tests/support/qt/screenshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

namespace vantric::test {
namespace {

QString ScaleName(qreal ratio) { return QString::number(ratio, 'g', 3); }

}  // namespace

QImage GrabImage(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

QImage SaveScreenshot(QWidget& widget, const std::string& name) {
    if (!widget.isVisible()) widget.show();
    ProcessEventsUntil([&] { return widget.isVisible(); });
    // One more pass runs the layout and paint events that showing the widget queued.
    QCoreApplication::processEvents();
    const QImage picture = GrabImage(widget);
    const QString folder = VANTRIC_SCREENSHOT_DIR;
    if (!QDir().mkpath(folder)) ADD_FAILURE() << "cannot make " << folder.toStdString();
    const QString path =
        QString("%1/%2@%3.png").arg(folder, QString::fromStdString(name), ScaleName(widget.devicePixelRatioF()));
    if (!picture.save(path, "PNG")) ADD_FAILURE() << "cannot write " << path.toStdString();
    return picture;
}

// done is checked before the clock, so a condition that already holds returns true even with a
// zero limit. Each round runs events for at most 20 ms.
bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace vantric::test
