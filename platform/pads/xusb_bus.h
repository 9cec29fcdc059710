// A virtual Xbox 360 bus: targets plugged by serial number, each with the user index its
// player sees, fed 12-byte reports, and a blocking wait for the rumble a game asks of it.
// The pads themselves come from a back end (uinput or recording).
//
// Threads: any caller; the target table is guarded by one lock that is never held while a
// device is made, destroyed or waited on. A target's rumble requests are kept (the latest
// wins) until its WaitNotification takes them; unplugging ends a pending wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "platform/pads/pad_backend.h"

namespace vantric::platform {

enum class BusResult {
    Ok,
    InUse,       // that serial number is plugged already
    NotPlugged,  // no target with that serial number
    Failed,      // the back end could not make the pad
    Aborted,     // the target was unplugged while waiting
};

struct BusNotification {
    BusResult result = BusResult::Aborted;
    uint8_t largeMotor = 0;
    uint8_t smallMotor = 0;
    uint8_t ledNumber = 0;
};

// The operations of a virtual Xbox 360 bus.
class VirtualXusbBus {
public:
    virtual ~VirtualXusbBus() = default;
    virtual BusResult Plug(uint32_t serial) = 0;
    virtual BusResult Unplug(uint32_t serial) = 0;
    virtual std::optional<uint32_t> UserIndex(uint32_t serial) = 0;
    virtual BusResult Submit(uint32_t serial, std::span<const uint8_t> report) = 0;
    // Blocks until the game changes the motors or the target goes.
    virtual BusNotification WaitNotification(uint32_t serial) = 0;
};

class XusbBus : public VirtualXusbBus {
public:
    explicit XusbBus(std::shared_ptr<PadBackend> backend);
    ~XusbBus() override;
    XusbBus(const XusbBus&) = delete;
    XusbBus& operator=(const XusbBus&) = delete;

    // The pad gets the lowest user index no other target has.
    BusResult Plug(uint32_t serial) override;
    BusResult Unplug(uint32_t serial) override;
    std::optional<uint32_t> UserIndex(uint32_t serial) override;
    BusResult Submit(uint32_t serial, std::span<const uint8_t> report) override;
    // The LED number is the user index.
    BusNotification WaitNotification(uint32_t serial) override;

private:
    struct Mailbox {
        std::mutex lock;
        std::condition_variable changed;
        std::optional<PadRumble> pending;
        bool closed = false;
    };
    struct Target {
        uint32_t userIndex = 0;
        std::unique_ptr<XboxPadDevice> device;
        std::shared_ptr<Mailbox> mailbox;
    };

    std::shared_ptr<PadBackend> backend_;
    std::mutex lock_;
    std::map<uint32_t, Target> targets_;
};

}  // namespace vantric::platform
