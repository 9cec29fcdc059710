/*
 * Connects to a PulseAudio server through a threaded main loop. Open makes the loop and the
 * context, starts the loop thread (as another user when asked), connects, and then waits under the
 * loop's lock until the context is ready or has failed. Afterwards, callbacks on the loop thread
 * signal the loop's condition, and Await and Wait sleep on that condition, releasing the lock
 * while they sleep. Locked, Wait and the callbacks pair TakeOver with HandOver around every
 * stretch that holds the lock.
 */
#include "platform/audio/pulse_connection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/thread-mainloop.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/log.h"
#include "platform/sync/named_thread.h"

namespace vantric::platform {
namespace {

void OnContextState(pa_context* context, void* loop) {
    LoopCallback seen(context);
    // The state callback signals on every change, so Open's wait loop wakes to check the new
    // state.
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Changes the ids of the calling thread only (the raw calls, not glibc's process-wide
// wrappers). The saved ids stay root's, so the thread could go back; it ends instead.
bool BecomeUserOnThisThread(uid_t uid, gid_t gid) {
    // The groups are dropped first, then the gid, while the thread still has root. The uid goes
    // last because once it changes, the thread can no longer set its groups or gid. The -1 leaves
    // the saved id unchanged.
    return syscall(SYS_setgroups, 0, nullptr) == 0 && syscall(SYS_setresgid, gid, gid, -1) == 0 &&
           syscall(SYS_setresuid, uid, uid, -1) == 0;
}

}  // namespace

PulseError PulseErrorFromCode(int code) {
    switch (code) {
        case PA_OK: return PulseError::None;
        case PA_ERR_ACCESS:
        case PA_ERR_AUTHKEY: return PulseError::AccessDenied;
        case PA_ERR_NOENTITY: return PulseError::NoDevice;
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_INVALIDSERVER: return PulseError::Unreachable;
        // Any code not listed, including unknown ones, becomes Failed.
        default: return PulseError::Failed;
    }
}

std::unique_ptr<PulseConnection> PulseConnection::Open(const PulseServer& server, const char* clientName,
                                                       PulseError& error) {
    std::unique_ptr<PulseConnection> c(new PulseConnection());
    c->loop_ = pa_threaded_mainloop_new();
    // On each early return, the destructor frees whatever was already made.
    if (!c->loop_) {
        error = PulseError::Failed;
        return nullptr;
    }
    c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), clientName);
    if (!c->context_) {
        error = PulseError::Failed;
        return nullptr;
    }
    // The callback is set before the loop starts, so no state change goes unsignalled.
    pa_context_set_state_callback(c->context_, &OnContextState, c->loop_);
    if (!c->StartLoop(server)) {
        error = PulseError::Failed;
        return nullptr;
    }

    // This lock is declared after c, so on an early return it unlocks before c's destructor stops
    // the loop.
    Locked lock(*c);
    // An empty address becomes null, which lets libpulse pick its own default server.
    const char* address = server.address.empty() ? nullptr : server.address.c_str();
    if (pa_context_connect(c->context_, address, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = PulseErrorFromCode(pa_context_errno(c->context_));
        // A refused connect whose code maps to nothing specific is reported as Unreachable.
        if (error == PulseError::Failed) error = PulseError::Unreachable;
        VLOG_WARN("audio", "sound server %s: %s", address ? address : "(default)",
                  pa_strerror(pa_context_errno(c->context_)));
        return nullptr;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(c->context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            const int code = pa_context_errno(c->context_);
            error = PulseErrorFromCode(code);
            // A context that fails while connecting is reported as Unreachable, both when its code
            // is unmapped and when it is NoDevice. AccessDenied is kept.
            if (error == PulseError::Failed || error == PulseError::NoDevice) error = PulseError::Unreachable;
            VLOG_WARN("audio", "sound server %s: %s", address ? address : "(default)", pa_strerror(code));
            return nullptr;
        }
        c->Wait();
    }
    error = PulseError::None;
    return c;
}

bool PulseConnection::StartLoop(const PulseServer& server) {
    // Another user is involved only when a uid is given and it differs from this process's real
    // uid.
    const bool asOtherUser = server.uid && *server.uid != getuid();
    if (!asOtherUser) return pa_threaded_mainloop_start(loop_) == 0;
    if (geteuid() != 0) {
        VLOG_ERROR("audio", "only root can reach the sound server of user %u", *server.uid);
        return false;
    }
    // The loop's thread is made by a thread that already runs as the user, and inherits
    // its ids: the server then sees its own user's credentials.
    bool started = false;
    // The lambda captures started by reference. The join below comes before started is read, so
    // the value read is final.
    std::thread starter = StartThread("pulse-as-user", [&] {
        // Without a gid, the uid's number is used as the gid.
        if (!BecomeUserOnThisThread(*server.uid, server.gid.value_or(*server.uid))) {
            VLOG_ERROR("audio", "cannot act as user %u for the sound server", *server.uid);
            return;
        }
        started = pa_threaded_mainloop_start(loop_) == 0;
    });
    // If StartThread gives back no joinable thread, the loop is reported as not started.
    if (!starter.joinable()) return false;
    starter.join();
    return started;
}

PulseConnection::~PulseConnection() {
    // The loop thread is stopped first, so no callback can run while the context is being
    // disconnected. The loop is freed last because the context was made on its API.
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
}

// Only the ready state counts; connecting and failed states alike return false.
bool PulseConnection::Alive() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

PulseError PulseConnection::LastError() const { return PulseErrorFromCode(pa_context_errno(context_)); }

bool PulseConnection::Await(pa_operation* operation) {
    if (!operation) return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && Alive()) Wait();
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

void PulseConnection::Wait() const {
    // The wait releases the loop's lock, so HandOver must come before it and TakeOver after the
    // lock is taken back.
    HandOver(context_);
    pa_threaded_mainloop_wait(loop_);
    TakeOver(context_);
}

PulseConnection::Locked::Locked(const PulseConnection& connection)
    : loop_(connection.loop_), context_(connection.context_) {
    // The order is lock then TakeOver, mirrored in the destructor as HandOver then unlock.
    pa_threaded_mainloop_lock(loop_);
    TakeOver(context_);
}

PulseConnection::Locked::~Locked() {
    HandOver(context_);
    pa_threaded_mainloop_unlock(loop_);
}

}  // namespace vantric::platform
