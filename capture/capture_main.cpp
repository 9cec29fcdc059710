/*
 * Runs the capture helper process from start to stop. It first rejects desktops it cannot use,
 * blocks the stop signals and ties its life to the service's. It then builds the helper's parts
 * and registers the helper and its handler before the pipe server starts, so the first request
 * already finds them. After the server starts it asks for options to resume a running stream, then
 * waits for a stop signal. It stops the server before unregistering, and the helper is destroyed
 * last at scope end.
 */
#include "capture/capture_main.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "capture/capture_helper.h"
#include "capture/capture_options_request.h"
#include "capture/display_open.h"
#include "capture/screen/screen_capture_session.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/pipe/service_uid.h"
#include "common/protocol/capture_op.h"
#include "common/quit_watch.h"
#include "platform/process/parent_watch.h"
#include "platform/service/control_signals.h"
#include "platform/x11/display_session.h"
#include "platform/x11/monitors.h"

namespace vantric::capture {
namespace {

// QUOREL_SERVICE_PID names the service that started this helper: the helper gets SIGTERM
// when the service ends. False when that service has already ended.
bool FollowTheService() {
    const char* text = std::getenv("QUOREL_SERVICE_PID");
    // With no service pid there is nothing to follow, so the helper keeps running.
    if (!text || !*text) return true;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(text, &end, 10);
    // Rejects trailing text ("12x"), overflow, zero and negative values. The helper then runs
    // without following the service.
    if (errno != 0 || *end != '\0' || pid <= 0) {
        VLOG_ERROR("capture", "QUOREL_SERVICE_PID \"%s\" is not a process id", text);
        return true;
    }
    return platform::EndWithParent(static_cast<pid_t>(pid), SIGTERM);
}

CaptureHelperParts MakeParts() {
    CaptureHelperParts parts;
    std::string error;
    bool waitReported = false;
    auto openXTest = [](std::string_view name, std::string& e) { return platform::x11::XTestInput::Open(name, e); };
    // Each part is opened through OpenWithDisplayRetry. A part that fails to open stays null and
    // its operations do nothing. error is reused for each open, and waitReported is shared by all
    // three.
    if (auto xtest = OpenWithDisplayRetry(openXTest, {}, error, waitReported)) {
        parts.input = std::make_unique<platform::x11::InputInjector>(std::move(xtest));
    } else {
        VLOG_ERROR("capture", "input injection is off: %s", error.c_str());
    }
    auto openClipboard = [](std::string_view name, std::string& e) {
        return platform::x11::ClipboardOwner::Open(name, e);
    };
    parts.clipboard = OpenWithDisplayRetry(openClipboard, {}, error, waitReported);
    if (!parts.clipboard) VLOG_ERROR("capture", "the clipboard is off: %s", error.c_str());
    auto openLayout = [](std::string_view name, std::string& e) { return platform::x11::X11Connection::Open(name, e); };
    if (auto layout = OpenWithDisplayRetry(openLayout, {}, error, waitReported)) {
        // Kept in a shared_ptr because std::function needs a copyable capture.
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
    // SIGTERM and SIGINT are taken by WaitForStopSignal below, in every thread started from here.
    if (!platform::BlockStopSignals()) VLOG_WARN("capture", "stop signals end the helper at once");
    if (!FollowTheService()) {
        VLOG_INFO("capture", "the service that started this helper has ended");
        return 0;
    }

    // Set before anything serves requests, because HandleCaptureRequest uses this size as the
    // reply capacity.
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    CaptureHelper helper(MakeParts());
    SetCaptureHelper(&helper);
    SetPipeMessageHandler(HandleCaptureRequest);

    PipeEndpoint endpoint(kCaptureServerPipe, kServicePipe, PipeVariant::QuorelCapture);
    if (!AllowServiceUidFromEnvironment(endpoint)) return 3;
    if (!endpoint.StartServer()) {
        VLOG_ERROR("capture", "cannot serve the capture pipe");
        return 3;
    }
    // Without options from the service, no session exists until a StartCapture request arrives.
    if (const auto options = RequestCaptureOptions(endpoint)) helper.StartCapture(*options);
    StartQuitEventWatchThread();
    VLOG_INFO("capture", "serving capture requests");

    const int signal = platform::WaitForStopSignal();
    VLOG_INFO("capture", "signal %d: stopping", signal);
    // The server stops before the handler and the helper are cleared. The helper, declared before
    // endpoint, is destroyed after it.
    endpoint.StopServer();
    SetPipeMessageHandler(nullptr);
    SetCaptureHelper(nullptr);
    return 0;
}

}  // namespace vantric::capture
