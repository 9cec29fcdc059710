// The picture connection of the LAN projector (TCP): one phone connects, asks for cached
// pictures by id or uploads new ones, and each is shown in the window. Only the phone that
// switched the projector to pictures may connect. Every field is read exactly; a request
// that cannot be read or is refused ends the connection, and with it the projector, and the
// cache is removed. A request with an over-long name, and an upload larger than any photo or
// without room on the disk, are read past and ignored: the connection goes on.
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

namespace vantric::projector {

class ImageReceiver {
public:
    // Shows a picture file turned clockwise by `rotation` degrees.
    using Show = std::function<void(const std::string& path, int rotation)>;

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
    // Serves one request; false ends the connection.
    bool HandleRequest(int fd);
    // Writes `size` bytes from the connection into the cache file; false when they do not come.
    bool ReceiveUpload(int fd, const std::string& path, uint64_t size);

    Setup setup_;
    PictureCache cache_;
    std::atomic<bool> stop_{false};
    platform::SocketHandle listener_;
    std::atomic<int> connection_{-1};
    std::thread thread_;
};

}  // namespace vantric::projector
