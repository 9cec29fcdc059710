// CaptureHelperWatchdogThread: keeps one capture helper running in the user's session,
// restarting it when it ends, stops answering, or the sessions change. A helper that ends
// soon after its start is restarted only after a back-off that grows from 5 s to 60 s; a
// session change ends the back-off and starts the helper for the new session at once.
#pragma once

#include <functional>

#include "platform/sync/event.h"

namespace vantric::service {

class HelperLauncher;

struct WatchdogConfig {
    int retryMs = 5000;           // no session or a failed start
    int initialBackoffMs = 5000;  // after a helper that ran less than healthyRunMs
    int maxBackoffMs = 60000;
    int healthyRunMs = 10000;  // a run at least this long resets the back-off
};

struct WatchdogHooks {
    // Sends StopCapture to a helper kept across a session change unless a screen stream
    // runs, deciding and sending under the screen lock so that a stream starting meanwhile
    // is not stopped.
    std::function<void()> stopCaptureWithoutStream = [] {};
    // Set when an exchange with the helper timed out: the helper is ended and restarted.
    platform::Event* unresponsive = nullptr;
};

// Returns when the stop event is set (or a wait fails).
void CaptureHelperWatchdogThread(HelperLauncher& launcher, platform::Event& stopEvent,
                                 platform::Event& sessionChangeEvent, WatchdogConfig config, WatchdogHooks hooks);

}  // namespace vantric::service
