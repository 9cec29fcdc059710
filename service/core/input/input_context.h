// What the input synthesis takes from the rest of the service. Every hook defaults to doing
// nothing, so the input path runs before the pads, shell actions or peer link are wired.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vantric {
class PipeEndpoint;
}

namespace vantric::service {

using PeerReportHook = std::function<void(uint64_t peerId, std::span<const uint8_t> payload)>;

struct InputContext {
    // The service's pipe endpoint; the capture helper is reached through it. Required.
    PipeEndpoint* pipe = nullptr;

    // Opens the virtual pad bus and switches every vJoy device off (OpenInputDevices).
    std::function<void()> openPadBus;
    std::function<void()> switchOffVJoyDevices;

    // Peer messages handled elsewhere: the payload after the sub-type byte.
    PeerReportHook xboxPadReport;
    PeerReportHook vjoyPadReport;
    PeerReportHook gamepadSetup;
    PeerReportHook dsuPadReport;
    PeerReportHook shellAction;

    // Sends bytes to a remote peer on its own channel (the input answers, 04 05 ...).
    std::function<void(uint64_t peerId, std::span<const uint8_t> bytes)> sendToPeer;

    // The session desktop's Caps Lock state (off when unknown) and moving its foreground
    // window unless it is maximized (nothing when unknown).
    std::function<bool()> isCapsLockOn;
    std::function<void(int dx, int dy)> moveForegroundWindowBy;

    // Folder of drvcheck64; empty means the service's own folder.
    std::string toolFolder;
};

}  // namespace vantric::service
