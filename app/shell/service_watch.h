// Follows whether the service's pipe is there while the desktop app runs: it looks again at
// every period's end, and at once when a request to the service failed (Nudge). Each change
// (and the first look) is reported on the watch's own thread, which may then ask the
// service for what it needs; the next look waits until that report has returned.
//
// Threads: owns the "service watch" thread; the destructor stops and joins it.
#pragma once

#include <functional>
#include <thread>

#include "platform/sync/event.h"

namespace vantric::app {

class ServiceWatch {
public:
    // `present` tells whether the pipe accepts a connection now.
    ServiceWatch(std::function<bool()> present, int periodMs);
    ~ServiceWatch();
    ServiceWatch(const ServiceWatch&) = delete;
    ServiceWatch& operator=(const ServiceWatch&) = delete;

    // Starts watching, `changed` getting each new answer; false when the thread cannot
    // start (logged). Once.
    bool Start(std::function<void(bool present)> changed);
    // Looks again now (from any thread).
    void Nudge();

private:
    void Watch();

    const std::function<bool()> present_;
    std::function<void(bool)> changed_;
    const int periodMs_;
    platform::Event wake_{false, false};
    platform::Event stop_{true, false};
    std::thread thread_;
};

}  // namespace vantric::app
