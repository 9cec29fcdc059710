// Status notices to the service manager with the sd_notify protocol: one datagram of
// "NAME=value" lines to the socket named by NOTIFY_SOCKET (a path, or "@name" for an
// abstract socket). Without NOTIFY_SOCKET nothing is sent.
#pragma once

#include <string>
#include <string_view>

namespace vantric::platform {

class ServiceNotifier {
public:
    // Reads NOTIFY_SOCKET once.
    ServiceNotifier();
    explicit ServiceNotifier(std::string socketName) : socketName_(std::move(socketName)) {}

    // True when the notice was delivered (or no manager listens).
    bool Notify(std::string_view lines) const;

private:
    std::string socketName_;
};

}  // namespace vantric::platform
