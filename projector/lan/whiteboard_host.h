// What the LAN projector asks of the whiteboard, which only a "use_gdi" projector has.
#pragma once

#include <cstdint>
#include <functional>

namespace vantric::projector {

class WhiteboardHost {
public:
    virtual ~WhiteboardHost() = default;
    // Starts taking phones; `allowed` says whether a phone at an IPv4 address (network
    // order) may join; `onEnd` runs when the whiteboard ends. False when it cannot listen.
    virtual bool Start(std::function<bool(uint32_t address)> allowed, std::function<void()> onEnd) = 0;
    virtual void Stop() = 0;
};

}  // namespace vantric::projector
