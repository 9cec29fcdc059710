// The pipe endpoint of a program: the server of its own pipe and the client side toward
// the others (a cache of connections with a liveness probe, and request/reply exchanges).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "common/pipe/pipe_connection.h"
#include "platform/ipc/peer_uid_filter.h"

namespace vantric {

class PipeServerState;

// Which program's copy of the module this endpoint behaves as.
enum class PipeVariant {
    Service,        // the full module
    Vantric,        // every exchange opens and closes its connection
    QuorelPlayer,   // exchanges write and read no reply
    QuorelCapture,  // one-shot exchanges with the service, replies of at most 80 bytes
};

// How long an open waits for a busy server.
inline constexpr int kPipeBusyWaitMs = 20000;
inline constexpr uint32_t kCaptureReplyCapacity = 80;

class PipeEndpoint {
public:
    PipeEndpoint(std::u16string ownName, std::u16string defaultPeerName, PipeVariant variant = PipeVariant::Service);
    // Stops the server (programs keep their endpoint for the life of the process).
    ~PipeEndpoint();
    PipeEndpoint(const PipeEndpoint&) = delete;
    PipeEndpoint& operator=(const PipeEndpoint&) = delete;

    const std::u16string& ownName() const { return ownName_; }
    const std::u16string& defaultPeerName() const { return defaultPeerName_; }
    PipeVariant variant() const { return variant_; }

    // Starts PipeServerThread on the own pipe; false when it is already running or the
    // thread cannot start.
    bool StartServer();
    // Shuts the listener and every client connection down and joins the server thread.
    void StopServer();
    // Lets processes of this user id connect (root and the own user id always may).
    void AllowPeerUid(uid_t uid);
    // The service: the user of the active session may connect, and the pipes of that
    // user's programs are found in that user's runtime folder; both follow the session.
    void FollowSessionUser(std::function<std::optional<uid_t>()> sessionUid);
    // Where the own pipe is served, and where `pipeName` is found.
    std::string OwnPipePath() const;
    std::string PeerPipePath(std::u16string_view pipeName) const;

    // Bounds every write and reply read with `pipeName` to `timeoutMs`. An exchange that
    // times out fails, its connection is closed for every holder, and `onTimeout` runs.
    void SetExchangeTimeout(std::u16string_view pipeName, int timeoutMs, std::function<void()> onTimeout = {});

    // Sends a PipeMessage of `type` and, when a reply buffer is given, reads the reply.
    // 0 = success, -1 = failure (also for a payload above MaxPipeMessageSize() - 6).
    int Send(std::u16string_view pipeName, uint16_t type, const void* payload, uint32_t payloadLength, void* reply,
             uint32_t replyCapacity, uint32_t& replyLength);
    // As Send without a reply, but only to a server that runs as serverUid (the kernel's
    // credentials of its end); -1 (logged) for any other.
    int SendToServerRunningAs(uid_t serverUid, std::u16string_view pipeName, uint16_t type, const void* payload,
                              uint32_t payloadLength);
    // One exchange of a built message; see the variants for what is read and released.
    int Transact(std::u16string_view pipeName, const void* message, uint32_t messageLength, void* reply,
                 uint32_t replyCapacity, uint32_t& replyLength, bool release);
    // A probed, open connection to pipeName, or null. With `count` (always for Vantric)
    // the caller holds it until ReleaseConnection; a new connection starts with one hold.
    std::shared_ptr<PipeConnection> AcquireConnection(std::u16string_view pipeName, bool count);
    // Drops one hold of that connection; at none it leaves the cache. Returns 1.
    int ReleaseConnection(const std::shared_ptr<PipeConnection>& connection);
    // A new connection to pipeName of the caller's own, outside the cache (so outside the
    // I/O lock), with that pipe's exchange bound; null when it cannot be opened. Closed
    // when the caller lets it go.
    std::shared_ptr<PipeConnection> OpenConnection(std::u16string_view pipeName);
    // A message to the UI program on a connection that stays open; no reply.
    int SendToUiApp(uint16_t type, const void* payload, uint32_t payloadLength);
    // QuorelPlayer: a ProjectorToPeer message to the default peer.
    int SendToService(const void* payload, uint32_t payloadLength);
    // QuorelCapture: a message of `type` without payload to the service; when reply is
    // given it must hold kCaptureReplyCapacity bytes.
    int TransactWithService(uint16_t type, void* reply, uint32_t& replyLength);

    // Held around every write (and its reply read) on a cached connection, the liveness
    // probe included; persistent holders of a connection take it around their writes. Taken
    // after the cache lock, never before it.
    std::mutex& ioLock() { return ioLock_; }
    size_t CachedConnectionCount() const;

private:
    friend int PipeServerThread(PipeEndpoint& endpoint);

    int Exchange(std::u16string_view pipeName, std::span<const std::span<const uint8_t>> message, void* reply,
                 uint32_t replyCapacity, uint32_t& replyLength, bool release,
                 std::optional<uid_t> serverUid = std::nullopt);

    struct ExchangeBound {
        int timeoutMs = 0;
        std::function<void()> onTimeout;
    };
    ExchangeBound BoundFor(std::u16string_view pipeName) const;
    struct Acquired {
        std::shared_ptr<PipeConnection> connection;
        // Set when a cached connection was probed together with the message: whether the
        // message went out. The I/O lock is then still held, for the reply.
        std::optional<bool> written;
        std::unique_lock<std::mutex> io;
    };
    // AcquireConnection; a cached connection is probed together with `message` when one is
    // given. A new connection is returned with the message not written.
    Acquired AcquireAndWrite(std::u16string_view pipeName, bool count,
                             std::span<const std::span<const uint8_t>> message);
    // The message on an acquired connection, unless it went with the probe; the I/O lock is
    // then held in `acquired`, for the reply. `release`: the caller lets its hold go after
    // the exchange, which, when it is the last, tells the server that nothing follows.
    bool WriteAcquired(Acquired& acquired, std::span<const std::span<const uint8_t>> message, bool release);
    // When the caller's hold is the connection's only one, takes it out of the cache, so that
    // nobody picks it up again, and returns true: the caller's exchange is its last.
    bool TakeLastHold(const std::shared_ptr<PipeConnection>& connection);
    // A new connection to path; `cacheHeld` when the caller holds cacheLock_.
    std::shared_ptr<PipeConnection> Open(std::u16string_view pipeName, const std::string& path, bool cacheHeld);

    const std::u16string ownName_;
    const std::u16string defaultPeerName_;
    const PipeVariant variant_;
    std::shared_ptr<platform::PeerUidFilter> peerFilter_;
    mutable std::mutex settingsLock_;
    std::function<std::optional<uid_t>()> sessionUid_;
    std::map<std::u16string, ExchangeBound, std::less<>> bounds_;
    std::shared_ptr<PipeServerState> server_;
    std::thread serverThread_;

    mutable std::mutex cacheLock_;
    std::list<std::shared_ptr<PipeConnection>> cache_;
    // Pipes found without a server, each reported once until it is served again (the
    // user-interface program is never there; the helper's pipe only after its start).
    std::set<std::string> reportedAbsent_;  // under cacheLock_
    std::mutex ioLock_;
    std::mutex transactionLock_;
};

}  // namespace vantric
