#include "capture/capture_main.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "capture/capture_helper.h"
#include "capture/capture_options_request.h"
#include "capture/screen/screen_capture_session.h"
#include "common/log.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "common/quit_watch.h"
#include "platform/x11/display_session.h"
#include "platform/x11/monitors.h"

namespace vantric::capture {
namespace {

// QUOREL_SERVICE_UID names the service's user when it is neither root nor the helper's
// own user (both are always let in).
bool AllowServiceUid(PipeEndpoint& endpoint) {
    const char* text = std::getenv("QUOREL_SERVICE_UID");
    if (!text || !*text) return true;
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || uid > 0xFFFFFFFEul) {
        VLOG_ERROR("capture", "QUOREL_SERVICE_UID \"%s\" is not a user id", text);
        return false;
    }
    endpoint.AllowPeerUid(static_cast<uid_t>(uid));
    return true;
}

CaptureHelperParts MakeParts() {
    CaptureHelperParts parts;
    std::string error;
    if (auto xtest = platform::x11::XTestInput::Open({}, error)) {
        parts.input = std::make_unique<platform::x11::InputInjector>(std::move(xtest));
    } else {
        VLOG_ERROR("capture", "input injection is off: %s", error.c_str());
    }
    parts.clipboard = platform::x11::ClipboardOwner::Open({}, error);
    if (!parts.clipboard) VLOG_ERROR("capture", "the clipboard is off: %s", error.c_str());
    if (auto layout = platform::x11::X11Connection::Open({}, error)) {
        std::shared_ptr<platform::x11::X11Connection> connection(std::move(layout));
        parts.extendVirtualDisplay = [connection] {
            platform::x11::ExtendVirtualMonitor(*connection, kVirtualDisplayName);
        };
    } else {
        VLOG_ERROR("capture", "the virtual display cannot be extended: %s", error.c_str());
    }
    parts.startSession = MakeScreenSessionFactory();
    return parts;
}

}  // namespace

int RunCaptureHelper() {
    if (const auto problem = platform::x11::DisplaySessionProblem()) {
        VLOG_ERROR("capture", "cannot work on this desktop: %s", problem->c_str());
        return 2;
    }
    // SIGTERM and SIGINT are taken by sigwait below, in every thread started from here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    CaptureHelper helper(MakeParts());
    SetCaptureHelper(&helper);
    SetPipeMessageHandler(HandleCaptureRequest);

    PipeEndpoint endpoint(kCaptureServerPipe, kServicePipe, PipeVariant::QuorelCapture);
    if (!AllowServiceUid(endpoint)) return 3;
    if (!endpoint.StartServer()) {
        VLOG_ERROR("capture", "cannot serve the capture pipe");
        return 3;
    }
    if (const auto options = RequestCaptureOptions(endpoint)) helper.StartCapture(*options);
    StartQuitEventWatchThread();
    VLOG_INFO("capture", "serving capture requests");

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    VLOG_INFO("capture", "signal %d: stopping", signal);
    endpoint.StopServer();
    SetPipeMessageHandler(nullptr);
    SetCaptureHelper(nullptr);
    return 0;
}

}  // namespace vantric::capture
