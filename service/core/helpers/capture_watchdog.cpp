/*
 * Loops launching or reattaching the capture helper, then waits on the stop event, the
 * session-change event, the helper's descriptor and, when given, the unresponsive event. When the
 * helper exits or hangs, it is reaped and restarted either at once, after a healthy run, or after
 * a doubling back-off; a session change restarts the loop at once.
 */
#include "service/core/helpers/capture_watchdog.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/log.h"
#include "platform/sync/wait_any.h"
#include "service/core/helpers/helper_launcher.h"

namespace vantric::service {
namespace {

enum class Woken { Stop, SessionChange, Timeout };

// WaitAny gives the index of the ready item; index 1 is the session event, reset here so that one
// change wakes the loop only once.
Woken WaitForStopOrSession(platform::Event& stop, platform::Event& session, int timeoutMs) {
    const int ready = platform::WaitAny({stop, session}, timeoutMs);
    if (ready == platform::kWaitTimeout) return Woken::Timeout;
    if (ready == 1) {
        session.Reset();
        return Woken::SessionChange;
    }
    return Woken::Stop;
}

}  // namespace

void CaptureHelperWatchdogThread(HelperLauncher& launcher, platform::Event& stopEvent,
                                 platform::Event& sessionChangeEvent, WatchdogConfig config, WatchdogHooks hooks) {
    int backoffMs = config.initialBackoffMs;
    pid_t current = 0;  // the helper the run clock belongs to
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        platform::ProcessHandle helper = launcher.LaunchCaptureHelper();
        if (!helper.valid()) {
            const Woken woken = WaitForStopOrSession(stopEvent, sessionChangeEvent, config.retryMs);
            if (woken == Woken::Stop) return;
            if (woken == Woken::SessionChange) backoffMs = config.initialBackoffMs;
            continue;
        }
        // The same pid as before means the launcher returned its own running copy rather than
        // starting one.
        if (helper.pid() == current) {
            // Kept across a session change: it may still capture for a stream that ended.
            hooks.stopCaptureWithoutStream();
        } else {
            // A new helper captures nothing yet, and time-outs of an earlier one say nothing
            // about it.
            current = helper.pid();
            started = std::chrono::steady_clock::now();
            if (hooks.unresponsive) hooks.unresponsive->Reset();
        }

        // The indexes checked below follow this order: 0 stop, 1 session, 2 the helper's
        // descriptor becoming ready when it ends, 3 the unresponsive event.
        std::vector<platform::WaitItem> items = {platform::WaitItem(stopEvent), platform::WaitItem(sessionChangeEvent),
                                                 platform::WaitItem::Descriptor(helper.fd())};
        if (hooks.unresponsive) items.emplace_back(*hooks.unresponsive);
        int ready = platform::WaitAny(items, platform::kWaitForever);
        if (ready == 0 || ready == platform::kWaitFailed) return;
        if (ready == 1) {
            // The session may have moved: the helper follows at once, whatever failed before.
            sessionChangeEvent.Reset();
            backoffMs = config.initialBackoffMs;
            continue;
        }
        // Killing the helper and waiting without limit leaves it ended before it is reaped, like a
        // helper that exited on its own.
        if (ready == 3) {
            VLOG_WARN("helpers", "the capture helper (pid %d) stopped answering; restarting it", helper.pid());
            helper.Kill();
            helper.Wait(platform::kWaitForever);
        }
        helper.Reap();
        current = 0;
        const auto ran = std::chrono::steady_clock::now() - started;
        if (ran >= std::chrono::milliseconds(config.healthyRunMs)) {
            backoffMs = config.initialBackoffMs;
            continue;
        }
        VLOG_WARN("helpers", "the capture helper ended after %lld ms; next start in %d ms",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ran).count()),
                  backoffMs);
        const Woken woken = WaitForStopOrSession(stopEvent, sessionChangeEvent, backoffMs);
        if (woken == Woken::Stop) return;
        // With the defaults the delays go 5000, 10000, 20000, 40000 ms, then stay at 60000 where
        // the cap holds; a session change drops back to 5000.
        backoffMs =
            woken == Woken::SessionChange ? config.initialBackoffMs : std::min(backoffMs * 2, config.maxBackoffMs);
    }
}

}  // namespace vantric::service
