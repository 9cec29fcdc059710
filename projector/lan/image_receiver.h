// The picture connection of the LAN projector (TCP): one phone connects and its requests are
// served (picture_requests.h) until one cannot be read or is refused; that ends the
// connection, and with it the projector, and the cache is removed. Only the phone that
// switched the projector to pictures may connect.
//
// Threads: one thread ("image-receiver") accepts and serves the connection; Stop wakes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/net/socket_handle.h"
#include "projector/lan/picture_cache.h"
#include "projector/lan/picture_requests.h"

namespace vantric::projector {

class ImageReceiver {
public:
    using Show = PictureRequests::Show;

    struct Setup {
        std::string bindAddress;
        uint16_t port = 0;
        // The phone's IPv4 address (network order) that may connect.
        std::function<uint32_t()> allowedPeer;
        Show show;
        // The connection ended (or none could be accepted): the projector ends.
        std::function<void()> onEnd;
    };

    ImageReceiver(Setup setup, PictureCache cache);
    ~ImageReceiver();
    ImageReceiver(const ImageReceiver&) = delete;
    ImageReceiver& operator=(const ImageReceiver&) = delete;

    bool Start();
    void Stop();

private:
    void Run();

    Setup setup_;
    PictureCache cache_;
    std::atomic<bool> stop_{false};
    platform::SocketHandle listener_;
    std::atomic<int> connection_{-1};
    std::thread thread_;
};

}  // namespace vantric::projector
