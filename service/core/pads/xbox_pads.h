// The virtual Xbox 360 pads of the service: the pad list, plug-in with the first free serial
// number, unplug, reports routed by user index, and each pad's notification thread that
// hands the game's rumble to the service.
//
// Threads: owns one notification thread per pad and the plugging run of the last
// gamepad-setup request. Calls come from the phone dispatcher, peer threads and the peer
// host at once. The pad list is guarded by one lock, never held while waiting on the bus; a
// pad is taken off the list, unplugged (which ends its pending notification) and its
// notification thread joined before the pad is freed.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "platform/pads/xusb_bus.h"
#include "platform/sync/solo_thread.h"

namespace vantric::service {

inline constexpr size_t kXboxPadReportSize = 14;

// A game's rumble request for a pad: LED number, small and large motor.
using PadRumbleHook = std::function<void(uint8_t led, uint8_t smallMotor, uint8_t largeMotor)>;

class XboxPads {
public:
    // bus: null when there is none (every plug-in answers 1).
    XboxPads(std::shared_ptr<platform::VirtualXusbBus> bus, PadRumbleHook rumble);
    ~XboxPads();
    XboxPads(const XboxPads&) = delete;
    XboxPads& operator=(const XboxPads&) = delete;

    // 0 plugged, 1 no bus, 2 no serial number accepted, 3 the bus had no user index for it
    // (the target is unplugged again).
    int PlugXboxPad();
    // Plugs count pads one after the other on a thread of its own; returns at once.
    void PlugXboxPadsAsync(int count);
    // The 14-byte report (pad index, 0, the XUSB report): -1 when no pad matches, else 0.
    int SendXboxPadReport(std::span<const uint8_t> report);
    // Unplugs and frees up to count pads from the front of the list, then asks every
    // remaining pad's user index again.
    void RemoveXboxPads(int count);
    void UnplugAllXboxPads();
    size_t Count();

private:
    struct Pad {
        uint32_t serial = 0;
        uint32_t userIndex = 0;
        std::thread notifier;
    };

    void NotificationThread(uint32_t serial);
    void Free(std::unique_ptr<Pad> pad);
    void WaitForPlugging();

    std::shared_ptr<platform::VirtualXusbBus> bus_;
    PadRumbleHook rumble_;
    std::mutex lock_;
    std::list<std::unique_ptr<Pad>> pads_;  // plug order
    platform::SoloThread plugger_;
};

}  // namespace vantric::service
