/*
 * Fire-and-forget senders to the desktop app and to the outside UI program: each casts the message
 * type to the pipe's 16-bit code, sends the payload and only logs a nonzero send result.
 */
#include "service/core/ui/app_messages.h"

#include "base/log.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"

namespace vantric::service {

void SendToApp(PipeEndpoint* pipe, AppMsg type, std::span<const uint8_t> payload) {
    // A null pipe sends nothing; no reply buffer is passed, so replyLength is only the
    // out-parameter Send requires.
    if (!pipe) return;
    uint32_t replyLength = 0;
    if (pipe->Send(kAppPipe, static_cast<uint16_t>(type), payload.data(), static_cast<uint32_t>(payload.size()),
                   nullptr, 0, replyLength) != 0) {
        VLOG_DEBUG("phone", "message %u to the desktop app not delivered", static_cast<unsigned>(type));
    }
}

void SendToUiApp(PipeEndpoint* pipe, UiAppMsg type, std::span<const uint8_t> payload) {
    if (!pipe) return;
    if (pipe->SendToUiApp(static_cast<uint16_t>(type), payload.data(), static_cast<uint32_t>(payload.size())) != 0) {
        VLOG_DEBUG("phone", "message %u to the UI program not delivered", static_cast<unsigned>(type));
    }
}

}  // namespace vantric::service
