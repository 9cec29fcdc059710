#include "common/quit_watch.h"

#include <unistd.h>

#include <cstdio>

#include "base/log.h"
#include "platform/sync/named_event.h"
#include "platform/sync/named_thread.h"

namespace vantric {

void QuitEventWatchThread(platform::SharedObjectAccess access) {
    auto event = platform::NamedEvent::CreateOrOpen(kQuitEventName, true, false, access);
    if (!event) {
        VLOG_ERROR("quit", "cannot make the quit event; quit requests will not reach this process");
        return;
    }
    event->Reset();
    if (event->Wait(platform::kWaitForever) != platform::WaitStatus::Signalled) {
        VLOG_ERROR("quit", "waiting for the quit event failed; quit requests will not reach this process");
        return;
    }
    VLOG_INFO("quit", "quit requested");
    std::fflush(nullptr);
    // Other threads still run: no static destructors.
    _exit(1);
}

bool StartQuitEventWatchThread(platform::SharedObjectAccess access) {
    return platform::StartDetachedThread("quit watch", [access] { QuitEventWatchThread(access); });
}

}  // namespace vantric
