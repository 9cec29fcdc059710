// Messages of the phone link to the desktop app and to the outside UI program.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/protocol/app_msg.h"
#include "common/protocol/ui_app_msg.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::service {

// The UTF-16LE bytes of text, with a terminator when asked.
std::vector<uint8_t> Utf16Bytes(std::u16string_view text, bool terminator);

// Sends without reading a reply; a failure (the app not running) is logged, never fatal.
void SendToApp(PipeEndpoint* pipe, AppMsg type, std::span<const uint8_t> payload);
void SendToUiApp(PipeEndpoint* pipe, UiAppMsg type, std::span<const uint8_t> payload);

}  // namespace vantric::service
