/*
 * Opens one UDP socket per responder, each bound to its own address on the shared port, and serves
 * them from one thread only when all of them opened. That thread polls every socket and records
 * each datagram under the lock, in the list of the socket it came in on. It then sends back that
 * responder's answer unless the answer is empty. Received copies one list under the same lock, and
 * the destructor sets stop_ and joins the thread.
 */
#include "tests/app/viewer/host_responders.h"

#include <poll.h>
#include <sys/socket.h>

#include "platform/net/ipv4.h"

namespace vantric::test {

HostResponders::HostResponders(uint16_t port, std::vector<Responder> responders)
    : responders_(std::move(responders)), received_(responders_.size()) {
    for (const Responder& r : responders_) {
        platform::SocketResult opened = platform::OpenUdpSocket(r.address, port);
        // One failed socket makes ok_ false for good, and then no thread is started.
        ok_ = ok_ && opened.error == 0;
        sockets_.push_back(std::move(opened.socket));
    }
    if (ok_) thread_ = std::thread([this] { Serve(); });
}

HostResponders::~HostResponders() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::vector<uint8_t>> HostResponders::Received(size_t i) {
    std::lock_guard guard(lock_);
    return received_.at(i);
}

void HostResponders::Serve() {
    std::vector<pollfd> polled;
    for (const platform::SocketHandle& s : sockets_) polled.push_back({s.fd(), POLLIN, 0});
    uint8_t datagram[2048];
    while (!stop_.load()) {
        // The 50 ms poll timeout bounds how long the destructor waits for the loop to see stop_.
        if (poll(polled.data(), polled.size(), 50) <= 0) continue;
        for (size_t i = 0; i < polled.size(); ++i) {
            if (!(polled[i].revents & POLLIN)) continue;
            size_t length = 0;
            platform::Ipv4Address from{};
            if (platform::ReceiveDatagram(polled[i].fd, datagram, sizeof datagram, length, from) != 0) continue;
            {
                std::lock_guard guard(lock_);
                // Index i names the responder too, because the sockets were pushed in responder
                // order.
                received_[i].emplace_back(datagram, datagram + std::min(length, sizeof datagram));
            }
            const std::vector<uint8_t>& answer = responders_[i].answer;
            if (!answer.empty()) platform::SendDatagram(polled[i].fd, answer.data(), answer.size(), from);
        }
    }
}

}  // namespace vantric::test
