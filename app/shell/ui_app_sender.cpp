/*
 * Sends a message to the UI program's pipe, addressed only to a server running under this
 * process's effective user id; any nonzero pipe result means false.
 */
#include "app/shell/ui_app_sender.h"

#include <unistd.h>

#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"

namespace vantric::app {

bool UiAppSender::Send(UiAppMsg type, std::span<const uint8_t> payload) {
    return pipe_.SendToServerRunningAs(geteuid(), kUiAppPipe, static_cast<uint16_t>(type), payload.data(),
                                       static_cast<uint32_t>(payload.size())) == 0;
}

}  // namespace vantric::app
