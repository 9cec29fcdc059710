/*
 * Serves one phone's picture connection on its own thread. It accepts until the allowed phone
 * connects, prepares the cache, and passes requests to PictureRequests until one fails or Stop is
 * called. However the thread ends, the cache is removed, and onEnd runs unless the thread is
 * stopping. Stop shuts both the listener and the connection being served, so the thread wakes
 * whether it is blocked in accept or in a receive.
 */
#include "projector/lan/image_receiver.h"

#include <cstring>

#include "base/log.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"
#include "projector/lan/picture_requests.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";

}  // namespace

ImageReceiver::ImageReceiver(Setup setup, PictureCache cache) : setup_(std::move(setup)), cache_(std::move(cache)) {}

ImageReceiver::~ImageReceiver() { Stop(); }

bool ImageReceiver::Start() {
    platform::SocketResult listener = platform::OpenTcpListener(setup_.bindAddress, setup_.port, 1);
    if (listener.error != 0) {
        VLOG_ERROR(kLog, "the picture port %u cannot listen: %s", setup_.port, std::strerror(listener.error));
        return false;
    }
    listener_ = std::move(listener.socket);
    thread_ = platform::StartThread("image-receiver", [this] { Run(); });
    return thread_.joinable();
}

void ImageReceiver::Stop() {
    stop_ = true;
    listener_.Shutdown();
    // connection_ holds the served descriptor only while requests are handled, so Stop, on another
    // thread, can shut it; otherwise it holds -1.
    platform::ShutdownSocket(connection_.load());
    if (thread_.joinable()) thread_.join();
}

void ImageReceiver::Run() {
    platform::SocketHandle connection;
    // allowedPeer is asked for each connection, so it reflects whichever phone switched the mode
    // last.
    while (!stop_ && !connection.valid()) {
        platform::Ipv4Address peer{};
        platform::SocketResult accepted = platform::AcceptConnection(listener_.fd(), &peer);
        if (accepted.error != 0) {
            // A failed accept ends the loop without a connection; it is logged only when Stop did
            // not cause it.
            if (!stop_) VLOG_ERROR(kLog, "no picture connection: %s", std::strerror(accepted.error));
            break;
        }
        if (peer.sin_addr.s_addr != setup_.allowedPeer()) {
            VLOG_WARN(kLog, "a picture connection from %s refused: another phone switched the mode",
                      platform::Ipv4Text(peer.sin_addr.s_addr).c_str());
            continue;
        }
        connection = std::move(accepted.socket);
    }
    // If the cache cannot be prepared, the accepted connection is closed without serving any
    // request.
    if (connection.valid() && cache_.Prepare()) {
        connection_ = connection.fd();
        PictureRequests requests(cache_, setup_.show);
        while (!stop_ && requests.Handle(connection.fd())) {
        }
        connection_ = -1;
    }
    cache_.Remove();
    if (!stop_ && setup_.onEnd) setup_.onEnd();
}

}  // namespace vantric::projector
