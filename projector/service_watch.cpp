/*
 * Watches the service named by QUOREL_SERVICE_PID and calls the quit callback when it ends. Start
 * opens a handle to that process and starts the watching thread. Run waits on the quit event and
 * the handle's descriptor, and Stop sets the event and joins the thread.
 */
#include "projector/service_watch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/log.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";

// The service's id from QUOREL_SERVICE_PID; 0 when none is named or the text is no id.
pid_t ServicePid() {
    const char* text = std::getenv("QUOREL_SERVICE_PID");
    if (!text || !*text) return 0;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(text, &end, 10);
    // Trailing text, an out-of-range value or a non-positive id, such as "12x" or "0", is refused
    // and treated as no service named.
    if (errno != 0 || *end != '\0' || pid <= 0) {
        VLOG_ERROR(kLog, "QUOREL_SERVICE_PID \"%s\" is not a process id", text);
        return 0;
    }
    return static_cast<pid_t>(pid);
}

}  // namespace

ServiceWatch::~ServiceWatch() { Stop(); }

bool ServiceWatch::Start(std::function<void()> onEnd) {
    const pid_t pid = ServicePid();
    if (pid == 0) return true;
    service_ = platform::ProcessHandle::Open(pid);
    // Checked after opening: while the service is the parent, the handle reaches it.
    if (!service_.valid() || getppid() != pid) {
        VLOG_INFO(kLog, "the service that started the projector has ended");
        return false;
    }
    // When quit_ is not valid, no thread starts and nothing is watched, yet Start still reports
    // true.
    if (!quit_.valid()) return true;
    onEnd_ = std::move(onEnd);
    thread_ = platform::StartThread("service watch", [this] { Run(); });
    return true;
}

void ServiceWatch::Stop() {
    if (!thread_.joinable()) return;
    quit_.Set();
    thread_.join();
}

void ServiceWatch::Run() {
    // Index 1 is the service's descriptor, the second item, so onEnd_ runs only when the service
    // ends; the quit event set by Stop returns without calling it.
    if (platform::WaitAny({quit_, platform::WaitItem::Descriptor(service_.fd())}, platform::kWaitForever) != 1) return;
    VLOG_INFO(kLog, "the service has ended: the projector ends");
    onEnd_();
}

}  // namespace vantric::projector
