// Notices of IPv4 address changes on any interface (a netlink route socket subscribed to
// address additions and removals).
#pragma once

#include "platform/net/socket_handle.h"

namespace vantric::platform {

class AddressChangeWatcher {
public:
    AddressChangeWatcher();
    // False when the netlink socket could not be opened (logged).
    bool valid() const { return socket_.valid(); }
    // Readable when a notice is pending; for WaitAny.
    int fd() const { return socket_.fd(); }
    // Reads every pending notice; true when one of them added or removed an address.
    bool TakeChanges();

private:
    SocketHandle socket_;
};

}  // namespace vantric::platform
