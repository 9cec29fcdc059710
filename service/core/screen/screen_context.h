// What the screen stream takes from the rest of the service, handed in at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace vantric {
class PipeEndpoint;
}

namespace vantric::service {

class PeerChannel;

struct ScreenContext {
    // The service's pipe endpoint, for the one-shot CaptureOp transactions with the helper.
    // Null: the helper is never told to capture.
    PipeEndpoint* endpoint = nullptr;
    // The bound data-channel library; null: no peer has a data channel, nothing is sent.
    PeerChannel* sink = nullptr;
    // The capture input channel's stream half (touch and stylus) starts and stops with the
    // screen stream.
    std::function<void()> startInputStream = [] {};
    std::function<void()> stopInputStream = [] {};
    // The user the capture helper runs as; the shared objects are given to it (mode 0600).
    // Unset: they stay the service's own.
    std::optional<uint32_t> helperUid;
};

}  // namespace vantric::service
