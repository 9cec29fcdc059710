/*
 * Turns SIGTERM and SIGINT into the stop control, either by waiting for them in the calling thread
 * or through a dispatcher thread that reads them from a signalfd. ControlDispatcher::Start creates
 * the signalfd and starts Run. Run waits on the quit event, the signalfd and the optional
 * session-change descriptor, and calls the handler for each one that becomes ready. Stop sets the
 * quit event, joins the thread and closes the descriptor. The signals must already be blocked,
 * since a signalfd receives only blocked signals.
 */
#include "platform/service/control_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"

namespace vantric::platform {
namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

bool BlockStopSignals() {
    const sigset_t set = StopSignals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

int WaitForStopSignal() {
    const sigset_t set = StopSignals();
    int signal = 0;
    // sigwait returns an error number instead of setting errno, so the loop simply retries until a
    // signal from the set is taken.
    while (sigwait(&set, &signal) != 0) {
    }
    return signal;
}

ControlDispatcher::~ControlDispatcher() { Stop(); }

bool ControlDispatcher::Start(Handler handler, int sessionChangeFd, std::function<bool()> acknowledge) {
    // A second Start while the thread runs is refused, so handler_ and signalFd_ are never
    // replaced under a running Run.
    if (thread_.joinable()) return false;
    const sigset_t set = StopSignals();
    // SFD_NONBLOCK lets Run drain the descriptor with reads that end once it is empty, rather than
    // blocking there.
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0 || !quit_.valid()) {
        VLOG_ERROR("service", "cannot wait for stop signals: %s", std::strerror(errno));
        return false;
    }
    handler_ = std::move(handler);
    acknowledge_ = std::move(acknowledge);
    sessionFd_ = sessionChangeFd;
    // handler_, acknowledge_ and sessionFd_ are set before the thread starts, so Run reads them
    // without any locking.
    thread_ = StartThread("service control", [this] { Run(); });
    if (!thread_.joinable()) {
        close(signalFd_);
        signalFd_ = -1;
        return false;
    }
    return true;
}

void ControlDispatcher::Stop() {
    if (!thread_.joinable()) return;
    // Setting quit_ makes WaitAny report index 0, which makes Run return; the descriptor is closed
    // only after the join, so Run never reads a closed descriptor.
    quit_.Set();
    thread_.join();
    close(signalFd_);
    signalFd_ = -1;
}

void ControlDispatcher::Run() {
    // Wait indices follow this order: 0 quit, 1 signals, 2 session descriptor; the session item is
    // added only when a descriptor was given, so index 2 appears only then.
    std::vector<WaitItem> items{WaitItem(quit_), WaitItem::Descriptor(signalFd_)};
    if (sessionFd_ >= 0) items.push_back(WaitItem::Descriptor(sessionFd_));
    for (;;) {
        const int ready = WaitAny(items, kWaitForever);
        // A failed wait also ends the thread, and no control is dispatched after that.
        if (ready == 0 || ready == kWaitFailed) return;
        if (ready == 1) {
            // Each queued signal yields one Stop call, and reading until a short read empties the
            // signalfd so the same signals do not make it ready again.
            signalfd_siginfo info{};
            while (read(signalFd_, &info, sizeof info) == sizeof info) handler_(ServiceControl::Stop);
        } else if (ready == 2) {
            // Without an acknowledge function, every readiness of the session descriptor counts as
            // a change.
            if (!acknowledge_ || acknowledge_()) handler_(ServiceControl::SessionChange);
        }
    }
}

}  // namespace vantric::platform
