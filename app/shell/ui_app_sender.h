// Messages from the desktop app to the outside UI program (`quorel_pipe_ui_app`). They go
// only to a server that runs as this user, so another account squatting on the socket never
// receives them. A UI program that is not running drops them.
#pragma once

#include <cstdint>
#include <span>

#include "common/protocol/ui_app_msg.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::app {

class UiAppSender {
public:
    explicit UiAppSender(PipeEndpoint& pipe) : pipe_(pipe) {}
    virtual ~UiAppSender() = default;
    // False when it did not go out.
    virtual bool Send(UiAppMsg type, std::span<const uint8_t> payload = {});

private:
    PipeEndpoint& pipe_;
};

}  // namespace vantric::app
