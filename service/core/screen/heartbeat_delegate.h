// The base of the per-peer stream objects (screen stream, PC camera stream) that a peer
// session stops when it ends.
#pragma once

namespace vantric::service {

class HeartbeatDelegate {
public:
    virtual ~HeartbeatDelegate() = default;
    virtual void OnHeartbeat() {}
    virtual void Stop(bool stopInput, bool removeLostCallback) = 0;
};

}  // namespace vantric::service
