// GamepadSetup: the one command by which phones and peers add, remove and count virtual
// pads of the three kinds (vJoy 2, Xbox 360 3, DSU 4) and read or set the three
// unplug-on-disconnect settings. The answer goes back the way the command came; the caller
// routes it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vantric::service {

class XboxPads;
class VJoyDevices;
class DsuService;

enum class PadKind : uint8_t { VJoy = 2, Xbox = 3, Dsu = 4 };

inline constexpr size_t kGamepadAddAnswerSize = 256;
inline constexpr size_t kGamepadCountAnswerSize = 8;

// bUnplugXboxWhenDisconnect, bUnplugDinputWhenDisconnect, bUnplugDSUWhenDisconnect.
using UnplugSettings = std::array<uint8_t, 3>;

struct GamepadSetupParts {
    XboxPads* xbox = nullptr;
    VJoyDevices* vjoy = nullptr;
    DsuService* dsu = nullptr;
    std::function<UnplugSettings()> readUnplugSettings;
    // Stores the three switches in the settings and saves them.
    std::function<void(const UnplugSettings&)> saveUnplugSettings;
};

class GamepadSetup {
public:
    explicit GamepadSetup(GamepadSetupParts parts);

    // The command from its sub-command byte on. The answer, or nothing for commands that
    // get none (unknown sub-commands, a malformed settings command).
    std::optional<std::vector<uint8_t>> Handle(std::span<const uint8_t> command);

    // 02 03 <Xbox pads> 02 01 <vJoy devices> 04 <DSU slots>.
    std::vector<uint8_t> CountAnswer();

private:
    std::vector<uint8_t> Add(std::span<const uint8_t> pairs);
    void Remove(std::span<const uint8_t> pairs);
    std::optional<std::vector<uint8_t>> UnplugSettingsCommand(std::span<const uint8_t> command);

    GamepadSetupParts parts_;
};

}  // namespace vantric::service
