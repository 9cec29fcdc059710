// One connection to a PulseAudio server: a threaded main loop and a ready context. Used by
// the record streams and the device queries of this folder.
//
// Threads: the main loop's own thread runs every libpulse callback. Callers take the loop's
// lock (Locked) around any libpulse call and wait on it for answers (Wait).
#pragma once

#include <memory>

#include "base/queue_handover.h"
#include "platform/audio/pulse_server.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace vantric::platform {

class PulseConnection {
public:
    // A connected context, or null with the reason in `error` (logged).
    static std::unique_ptr<PulseConnection> Open(const PulseServer& server, const char* clientName, PulseError& error);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }
    // False once the server went away.
    bool Alive() const;
    // The context's last error as this layer's kind; with the loop locked.
    PulseError LastError() const;
    // Waits (loop locked) until the operation ended, then releases it; false when the
    // connection failed meanwhile or there was no operation.
    bool Await(pa_operation* operation);
    // Waits on the loop's condition with its lock held, as pa_threaded_mainloop_wait.
    void Wait() const;

    // Holds the loop's lock for a scope. libpulse orders its loop thread and its callers
    // with locks and atomics of its own that ThreadSanitizer does not follow: the lock, the
    // waits and the callbacks (LoopCallback, on the connection's context) tell it.
    class Locked {
    public:
        explicit Locked(const PulseConnection& connection);
        ~Locked();
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        pa_threaded_mainloop* loop_;
        pa_context* context_;
    };

private:
    PulseConnection() = default;
    bool StartLoop(const PulseServer& server);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// Held for the run of a callback the loop thread makes with the loop's lock, on the context
// the callback is given (of a stream: pa_stream_get_context).
using LoopCallback = CallbackHandOver;

// A libpulse error number as this layer's kind.
PulseError PulseErrorFromCode(int code);

}  // namespace vantric::platform
