// Waiting for the first of several events and descriptors (sockets, pidfds, netlink, the
// session monitor), like WaitForMultipleObjects with "any". The lowest ready index wins; an
// auto-reset event that is reported is also reset, so its signal is taken exactly once.
#pragma once

#include <initializer_list>
#include <span>

namespace vantric::platform {

class Event;

constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;

class WaitItem {
public:
    WaitItem(Event& event) : event_(&event) {}  // NOLINT(google-explicit-constructor): reads as a list of events
    // A descriptor is ready when it is readable, hung up or in error.
    static WaitItem Descriptor(int fd) { return WaitItem(fd); }

    Event* event() const { return event_; }
    int fd() const;

private:
    explicit WaitItem(int fd) : fd_(fd) {}

    Event* event_ = nullptr;
    int fd_ = -1;
};

// The index of the first ready item, kWaitTimeout, or kWaitFailed (logged).
// timeoutMs is kWaitForever (-1) for no limit.
int WaitAny(std::span<const WaitItem> items, int timeoutMs);
int WaitAny(std::initializer_list<WaitItem> items, int timeoutMs);

}  // namespace vantric::platform
