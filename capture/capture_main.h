// The helper program: checks the X11 session, serves quorel_pipe_cap_server, resumes a
// running stream, watches the quit event and runs until SIGTERM or SIGINT.
#pragma once

namespace vantric::capture {

// Exit codes: 0 after SIGTERM/SIGINT, 2 when the desktop cannot be used (no X11 display,
// Wayland, missing extensions), 3 when the pipe cannot be served. The quit event ends the
// process with 1.
int RunCaptureHelper();

}  // namespace vantric::capture
