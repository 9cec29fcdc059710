/*
 * Listens on a non-blocking rtnetlink socket joined to the IPv4 address group and reports whether
 * any address was added or removed since the last call. If bind fails, the socket is closed.
 */
#include "platform/net/address_watcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"

namespace vantric::platform {

AddressChangeWatcher::AddressChangeWatcher()
    : socket_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE)) {
    if (!socket_.valid()) {
        VLOG_ERROR("net", "netlink socket failed: %s", std::strerror(errno));
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR;
    if (::bind(socket_.fd(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        VLOG_ERROR("net", "netlink bind failed: %s", std::strerror(errno));
        socket_.Close();
    }
}

bool AddressChangeWatcher::TakeChanges() {
    bool changed = false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(socket_.fd(), buffer, sizeof(buffer), 0);
        // The socket is non-blocking, so recv ends the loop with an error once every pending
        // message has been read.
        if (n <= 0) break;
        size_t left = static_cast<size_t>(n);
        // One datagram can carry several netlink messages; each one is walked, and only address
        // additions and removals count.
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) changed = true;
        }
    }
    return changed;
}

}  // namespace vantric::platform
