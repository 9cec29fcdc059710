// The server side of a pipe: one accepting thread and one worker thread per client, each
// worker handing every message to the process's handler and writing its reply back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ipc/message_listener.h"
#include "platform/ipc/message_socket.h"
#include "platform/ipc/peer_uid_filter.h"

namespace vantric {

class PipeEndpoint;

// Before each handler call the worker clears the part of the reply buffer that the previous
// reply covered, and at least this many bytes (see PipeMessageHandler).
inline constexpr uint32_t kAlwaysClearedReplyBytes = 4096;

// Clients served at once. A further client takes the place of the client that has waited
// longest without a request, so idle connections never lock out the desktop app; it waits
// only while every client is inside a request.
inline constexpr uint32_t kMaxPipeInstances = 255;
// A client that sends no request for this long is disconnected when the next client comes.
inline constexpr std::chrono::seconds kClientIdleTimeout{60};
// Workers without a client that wait for the next one, and for how long.
inline constexpr size_t kMaxIdleWorkers = 8;
inline constexpr std::chrono::seconds kIdleWorkerLinger{5};

// Shared by the server thread, its workers and the endpoint (which stops them).
class PipeServerState {
public:
    // `peers`: who may be served; asked again at each request of an open connection.
    explicit PipeServerState(std::shared_ptr<const platform::PeerUidFilter> peers) : peers_(std::move(peers)) {}

    // Whether a connected client's user may still be served (the session user may change).
    bool StillAllowed(uid_t uid) const { return peers_->Allows(uid); }
    // False once Stop was called.
    bool running();
    // Disconnects clients idle beyond kClientIdleTimeout and, at kMaxPipeInstances, the
    // longest idle one; then waits until fewer than kMaxPipeInstances workers are live.
    // False when stopping.
    bool WaitForFreeInstance();
    // Sleeps for the back-off unless stopping first; false when stopping.
    bool Pause(int milliseconds);

    void SetListener(platform::MessageListener* listener);
    bool AddWorker(platform::MessageSocket* socket);
    void RemoveWorker(platform::MessageSocket* socket);
    // A worker waits for its client's next request (idle) or handles one (busy).
    void SetWaiting(platform::MessageSocket* socket, bool waiting);
    // Gives an accepted (and added) client to an idle worker; false when none waits.
    bool HandOff(const std::shared_ptr<platform::MessageSocket>& socket, const platform::PeerCredentials& peer);
    // Called by a worker whose client ended: waits a while for a handed-off client and
    // fills socket and peer, or leaves socket empty.
    void WaitForNextClient(std::shared_ptr<platform::MessageSocket>& socket, platform::PeerCredentials& peer);

    // Wakes the server thread and every worker; waits until all workers have ended.
    void Stop();

private:
    struct PendingClient {
        std::shared_ptr<platform::MessageSocket> socket;
        platform::PeerCredentials peer;
    };
    struct Activity {
        bool waiting = true;
        bool disconnected = false;
        std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    };

    // Shuts down idle clients (see WaitForFreeInstance); under mutex_.
    void DisconnectIdleLocked();

    const std::shared_ptr<const platform::PeerUidFilter> peers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable clientReady_;
    size_t idleWorkers_ = 0;
    std::deque<PendingClient> handoff_;
    bool stopping_ = false;
    platform::MessageListener* listener_ = nullptr;
    std::map<platform::MessageSocket*, Activity> workers_;
};

// Serves the endpoint's own pipe. It keeps serving through failures (backing off and
// trying again) and returns -1 only when the endpoint stops it.
int PipeServerThread(PipeEndpoint& endpoint);

}  // namespace vantric
