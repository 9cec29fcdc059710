/*
 * Asks the service once over the pipe for the running screen stream's options and accepts only an
 * exact-size record. An unreachable pipe, a 0- or 1-byte answer or any other length all yield no
 * options.
 */
#include "capture/capture_options_request.h"

#include <algorithm>

#include "base/log.h"
#include "common/protocol/service_op.h"

namespace vantric::capture {

std::optional<CaptureOptionsBytes> RequestCaptureOptions(PipeEndpoint& endpoint) {
    uint8_t reply[kCaptureReplyCapacity] = {};
    uint32_t replyLength = 0;
    if (endpoint.TransactWithService(static_cast<uint16_t>(ServiceOp::GetCaptureOptions), reply, replyLength) != 0) {
        VLOG_INFO("capture", "the service's pipe cannot be reached; waiting for requests");
        return std::nullopt;
    }
    if (replyLength <= 1) return std::nullopt;  // no stream runs
    // A longer or shorter record is refused whole, never cut or padded.
    if (replyLength != kCaptureOptionsSize) {
        VLOG_WARN("capture", "refusing capture options of %u bytes (expected %u)", replyLength, kCaptureOptionsSize);
        return std::nullopt;
    }
    CaptureOptionsBytes options;
    std::copy_n(reply, options.size(), options.begin());
    return options;
}

}  // namespace vantric::capture
