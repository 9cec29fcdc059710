// Messages of the service to the desktop app and to the outside UI program, sent one way.
#pragma once

#include <cstdint>
#include <span>

#include "base/utf16.h"
#include "common/protocol/app_msg.h"
#include "common/protocol/ui_app_msg.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::service {

// Sends without reading a reply; a failure (the app not running) is logged, never fatal.
void SendToApp(PipeEndpoint* pipe, AppMsg type, std::span<const uint8_t> payload);
void SendToUiApp(PipeEndpoint* pipe, UiAppMsg type, std::span<const uint8_t> payload);

}  // namespace vantric::service
