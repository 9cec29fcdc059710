// The recording back end: pads that exist only in this process and keep every report and
// position they are given. The tests read it, and the service falls back to it where no
// device can be made (it then logs so).
//
// Threads: any; the records are guarded by one lock. A rumble injected by a test is handed
// to the pad's sink on the test's thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/pads/pad_backend.h"

namespace vantric::platform {

class RecordingPadBackend : public PadBackend {
public:
    RecordingPadBackend();
    const char* name() const override { return "recording"; }
    std::unique_ptr<XboxPadDevice> CreateXboxPad(uint32_t userIndex, RumbleSink rumble, std::string& error) override;
    std::unique_ptr<JoystickDevice> CreateJoystick(uint8_t number, std::span<const uint8_t> descriptor,
                                                   std::string& error) override;

    // Xbox 360 pads present now, by user index.
    std::vector<uint32_t> XboxPads() const;
    std::vector<XusbReport> XboxReports(uint32_t userIndex) const;
    // As a game would: the pad's sink gets the request. false when no such pad exists.
    bool InjectRumble(uint32_t userIndex, PadRumble rumble);

    // Joysticks present now, by number.
    std::vector<uint8_t> Joysticks() const;
    std::vector<uint8_t> JoystickDescriptor(uint8_t number) const;
    std::vector<JoystickPosition> JoystickPositions(uint8_t number) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace vantric::platform
