// What the LAN projector asks of the whiteboard, which only a "use_gdi" projector has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vantric::projector {

// A classroom's phones at one board: the addresses that may join, and the connections.
inline constexpr size_t kMaxBoardPhones = 8;

class WhiteboardHost {
public:
    virtual ~WhiteboardHost() = default;
    // Whether the whiteboard can be shown: without a compositing manager its transparent
    // window would black out the screen, and it is refused.
    virtual bool Available() const = 0;
    // Starts taking phones; `allowed` says whether a phone at an IPv4 address (network
    // order) may join; `onEnd` runs when the whiteboard ends. False when it cannot listen.
    virtual bool Start(std::function<bool(uint32_t address)> allowed, std::function<void()> onEnd) = 0;
    virtual void Stop() = 0;
};

}  // namespace vantric::projector
