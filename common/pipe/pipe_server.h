// The server side of a pipe: a server thread and one worker thread per client, each
// worker handing every message to the process's handler and writing its reply back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// Clients served at once, threads waiting to accept one included (as pipe instances are).
// A further client takes the place of the client that has waited longest without a
// request, so idle connections never lock out the desktop app; it waits only while every
// client is inside a request.
inline constexpr uint32_t kMaxPipeInstances = 255;
// A client that sends no request for this long is disconnected when the next client comes.
inline constexpr std::chrono::seconds kClientIdleTimeout{60};
// Worker threads waiting to accept a client at once, and how long one that is not the last
// waits before it ends.
inline constexpr size_t kMaxIdleWorkers = 8;
inline constexpr std::chrono::seconds kIdleWorkerLinger{5};

// Shared by the server thread, its workers and the endpoint (which stops them).
//
// Workers accept their clients themselves: a client wakes one of the workers waiting in
// Accept, which serves it at once and, once that client has gone, accepts again. The server
// thread only starts a new worker when none is left accepting.
class PipeServerState {
public:
    // What a worker does after its turn at accepting.
    enum class Next { Serve, AcceptAgain, PauseThenAccept, End };

    // `peers`: who may be served; asked again at each request of an open connection.
    explicit PipeServerState(std::shared_ptr<const platform::PeerUidFilter> peers) : peers_(std::move(peers)) {}

    // Whether a connected client's user may still be served (the session user may change).
    bool StillAllowed(uid_t uid) const { return peers_->Allows(uid); }
    // False once Stop was called.
    bool running();
    // Sleeps for the back-off unless stopping first; false when stopping.
    bool Pause(int milliseconds);

    // Publishes the listener workers accept on; nullptr withdraws it once no worker accepts.
    void SetListener(platform::MessageListener* listener);
    // Server thread: waits until no worker accepts and an instance is free (disconnecting
    // idle clients), then counts the worker it is about to start as accepting. False when
    // stopping.
    bool WaitUntilAWorkerIsWanted();
    // Undoes that count when the worker could not be started.
    void WorkerNotStarted();

    // Worker: the listener to accept on, or nullptr when the worker should end (stopping, or
    // enough others accept). `counted`: the worker is already counted as accepting.
    platform::MessageListener* TakeAcceptTurn(bool counted);
    // Worker, after Accept: counts an accepted client as served (Serve). AcceptAgain and
    // PauseThenAccept keep the worker counted as accepting.
    Next EndAcceptTurn(platform::AcceptResult& accepted);
    void RemoveWorker(platform::MessageSocket* socket);
    // A worker waits for its client's next request (idle) or handles one (busy).
    void SetWaiting(platform::MessageSocket* socket, bool waiting);

    // Wakes the server thread and every worker; waits until all workers have ended.
    void Stop();

private:
    struct Activity {
        bool waiting = true;
        bool disconnected = false;
        std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    };

    // Shuts down clients idle beyond kClientIdleTimeout and, at kMaxPipeInstances, the
    // longest idle one; under mutex_.
    void DisconnectIdleLocked();
    // A worker stopped accepting; under mutex_.
    void AcceptorGoneLocked();

    const std::shared_ptr<const platform::PeerUidFilter> peers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The server thread waits on this one alone, so that requests never wake it.
    std::condition_variable workerWanted_;
    size_t acceptors_ = 0;
    bool stopping_ = false;
    platform::MessageListener* listener_ = nullptr;
    std::map<platform::MessageSocket*, Activity> workers_;
};

// Serves the endpoint's own pipe. It keeps serving through failures (backing off and
// trying again) and returns -1 only when the endpoint stops it.
int PipeServerThread(PipeEndpoint& endpoint);

}  // namespace vantric
