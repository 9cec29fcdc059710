/*
 * Runs a polling loop on its own thread that calls present_ and passes only changes to changed_.
 * The loop sleeps on stop_ and wake_ between looks.
 */
#include "app/shell/service_watch.h"

#include <optional>

#include "base/log.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"

namespace vantric::app {

ServiceWatch::ServiceWatch(std::function<bool()> present, int periodMs)
    : present_(std::move(present)), periodMs_(periodMs) {}

ServiceWatch::~ServiceWatch() {
    // The event is set before joining so the loop's WaitAny returns index 0 and the thread ends.
    // When no thread was started, the join is skipped.
    stop_.Set();
    if (thread_.joinable()) thread_.join();
}

bool ServiceWatch::Start(std::function<void(bool)> changed) {
    // Stored before the thread starts, because Watch calls it from the new thread.
    changed_ = std::move(changed);
    thread_ = platform::StartThread("service watch", [this] { Watch(); });
    if (thread_.joinable()) return true;
    VLOG_ERROR("startup", "cannot watch the service: its coming and going is not shown");
    return false;
}

void ServiceWatch::Nudge() { wake_.Set(); }

void ServiceWatch::Watch() {
    // Empty at first, so the first look always differs from it and is reported.
    std::optional<bool> known;
    for (;;) {
        const bool present = present_();
        if (known != present) {
            VLOG_INFO("startup", "the service's pipe is %s", present ? "there" : "missing");
            known = present;
            changed_(present);
        }
        const int index = platform::WaitAny({stop_, wake_}, periodMs_);
        // A wake (index 1) or the period's timeout loops back for another look. A failed wait ends
        // the watch just as stop does.
        if (index == 0 || index == platform::kWaitFailed) return;
    }
}

}  // namespace vantric::app
