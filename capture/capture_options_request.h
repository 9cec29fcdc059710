// The helper's question to the service at start: is a screen stream running, and with
// which options (ServiceOp::GetCaptureOptions)?
#pragma once

#include <optional>

#include "capture/capture_session.h"
#include "common/pipe/pipe_endpoint.h"

namespace vantric::capture {

// The running stream's options, or none when the service cannot be reached, runs no
// stream (a 1-byte answer) or answers with anything but the whole 80-byte record.
std::optional<CaptureOptionsBytes> RequestCaptureOptions(PipeEndpoint& endpoint);

}  // namespace vantric::capture
