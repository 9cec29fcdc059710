/*
 * Tells the service about device and display changes through two single-shot timers restarted on
 * each event, so a burst of changes yields one notification once quietTime passes without another.
 * Device events come from a socket notifier on deviceFd; display events come from Qt's screen
 * added, removed and geometry signals.
 */
#include "app/desktop/system_change_notices.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include "app/desktop/service_requests.h"

namespace vantric::desktop {

SystemChangeNotices::SystemChangeNotices(ServiceRequests& service, int deviceFd, std::function<int()> takeDeviceChanges,
                                         std::chrono::milliseconds quietTime, QObject* parent)
    : QObject(parent), service_(service), takeDeviceChanges_(std::move(takeDeviceChanges)) {
    for (QTimer* timer : {&devicesQuiet_, &displaysQuiet_}) {
        timer->setSingleShot(true);
        timer->setInterval(quietTime);
    }
    connect(&devicesQuiet_, &QTimer::timeout, this, [this] { service_.Notify(ServiceOp::DevicesChanged); });
    connect(&displaysQuiet_, &QTimer::timeout, this, [this] { service_.Notify(ServiceOp::DisplaysChanged); });

    if (deviceFd >= 0) {
        deviceNotifier_ = new QSocketNotifier(deviceFd, QSocketNotifier::Read, this);
        connect(deviceNotifier_, &QSocketNotifier::activated, this, [this] {
            // The callback drains pending device changes; a count of zero does not restart the
            // timer.
            if (takeDeviceChanges_() > 0) devicesQuiet_.start();
        });
    }

    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a GUI application there are no screens to watch, so only device changes are
    // reported.
    if (!application) return;
    for (QScreen* screen : QGuiApplication::screens()) WatchScreen(screen);
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        // The new screen is watched before the timer restarts, so its later geometry changes count
        // too.
        WatchScreen(screen);
        displaysQuiet_.start();
    });
    connect(application, &QGuiApplication::screenRemoved, this, [this] { displaysQuiet_.start(); });
}

void SystemChangeNotices::WatchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { displaysQuiet_.start(); });
}

}  // namespace vantric::desktop
