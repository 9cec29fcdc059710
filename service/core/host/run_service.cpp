#include <cerrno>

#include "base/log.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "platform/service/event_log.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"
#include "service/core/host/service_host.h"
#include "service/core/host/service_runtime.h"
#include "service/core/screen/screen_stream.h"

namespace vantric::service {
namespace {

constexpr uint32_t kStartWaitHintMs = 3000;

WatchdogHooks MakeWatchdogHooks(ServiceRuntime& rt) {
    WatchdogHooks hooks;
    hooks.stopCaptureWithoutStream = [&rt] {
        RunWithoutScreenStream([&rt] {
            uint8_t reply = 0;
            uint32_t replyLength = 0;
            rt.pipe->Send(kCaptureServerPipe, static_cast<uint16_t>(CaptureOp::StopCapture), nullptr, 0, &reply, 1,
                          replyLength);
        });
    };
    hooks.unresponsive = &rt.helperUnresponsiveEvent;
    return hooks;
}

// Stops what the start-up made; threads that use these objects are woken and joined
// first, and the objects themselves live on with the runtime.
void StopService(ServiceRuntime& rt) {
    // The peers end first: their channels close, so viewers learn of the stop at once, and
    // their lost callbacks run while the parts they stop still run.
    if (rt.channel) rt.channel->api.cleanup();
    rt.parts.modules->Stop();
    if (rt.phone) rt.phone->Stop();
    // The phones can start no other projector now.
    if (rt.launcher) rt.launcher->EndMediaProjector();
    if (rt.watchdogThread.joinable()) rt.watchdogThread.join();
    if (rt.launcher) rt.launcher->EndCaptureHelper();
    if (rt.pipe) rt.pipe->StopServer();
}

}  // namespace

void ServiceControlHandler(ServiceRuntime& rt, platform::ServiceControl control) {
    switch (control) {
        case platform::ServiceControl::Stop:
            rt.status.Report(ServiceState::StopPending, 0);
            rt.stopEvent.Set();
            return;
        case platform::ServiceControl::SessionChange:
            rt.FollowSessionUser();
            rt.sessionChangeEvent.Set();
            rt.status.ReReport();
            return;
    }
}

int RunService(ServiceRuntime& rt) {
    // 1. Both events are made with the runtime.
    if (!rt.stopEvent.valid() || !rt.sessionChangeEvent.valid()) {
        rt.status.Report(ServiceState::Stopped, 0);
        return 2;
    }
    // 2. A failed start stops at once; the watchdog does not start.
    if (InitializeService(rt) != 0) {
        StopService(rt);
        rt.status.Report(ServiceState::Stopped, 0);
        return 2;
    }
    // 3. The helper watchdog.
    rt.watchdogThread =
        platform::StartThread("helper watchdog", [&rt, config = rt.watchdogConfig, hooks = MakeWatchdogHooks(rt)] {
            CaptureHelperWatchdogThread(*rt.launcher, rt.stopEvent, rt.sessionChangeEvent, config, hooks);
        });
    // 4, 5. Running until the stop control.
    rt.status.Report(ServiceState::Running, 0);
    VLOG_INFO("host", "running");
    while (rt.stopEvent.Wait(platform::kWaitForever) != platform::WaitStatus::Signalled) {
    }
    // 6-9. The stop sequence.
    StopService(rt);
    rt.status.Report(ServiceState::Stopped, 0);
    VLOG_INFO("host", "stopped");
    return 0;
}

int ServiceMain(ServiceRuntime& rt) {
    platform::ControlDispatcher controls;
    platform::SessionProvider* sessions = rt.sessions.get();
    if (!controls.Start([&rt](platform::ServiceControl c) { ServiceControlHandler(rt, c); }, sessions->ChangeFd(),
                        [sessions] { return sessions->AcknowledgeChange(); })) {
        platform::ReportServiceError("RegisterServiceCtrlHandler", errno);
        return 2;
    }
    rt.status.Report(ServiceState::StartPending, kStartWaitHintMs);
    const int code = RunService(rt);
    controls.Stop();
    return code;
}

}  // namespace vantric::service
