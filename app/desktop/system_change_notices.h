// Tells the service when devices or displays change (ServiceOp DevicesChanged,
// DisplaysChanged): devices from a watcher's file descriptor (udev), displays from Qt's
// screen signals. Plugging in one device brings several notices in a row, and one display
// change several screen signals: a burst ended by a quiet time counts once.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QScreen;
class QSocketNotifier;

namespace vantric::desktop {

class ServiceRequests;

class SystemChangeNotices : public QObject {
    Q_OBJECT

public:
    // `deviceFd` is readable while device notices are pending (-1: none are watched);
    // `takeDeviceChanges` reads them and returns how many added or removed a device.
    SystemChangeNotices(ServiceRequests& service, int deviceFd, std::function<int()> takeDeviceChanges,
                        std::chrono::milliseconds quietTime, QObject* parent = nullptr);

private:
    void WatchScreen(QScreen* screen);

    ServiceRequests& service_;
    std::function<int()> takeDeviceChanges_;
    QSocketNotifier* deviceNotifier_ = nullptr;
    QTimer devicesQuiet_;
    QTimer displaysQuiet_;
};

}  // namespace vantric::desktop
