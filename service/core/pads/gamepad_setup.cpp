/*
 * Answers the gamepad setup command, whose first byte picks add, remove, count or the unplug
 * settings. Add and remove walk (kind, number) pairs and forward them to the Xbox, vJoy and DSU
 * parts when those are set; a missing part counts as zero pads and is skipped. Add collects
 * refusals and applies the DSU and vJoy changes once after its loop, then answers with a fixed
 * 256-byte buffer. Remove and count answer with the counts of all three kinds.
 */
#include "service/core/pads/gamepad_setup.h"

#include <algorithm>

#include "service/core/dsu/dsu_service.h"
#include "service/core/pads/vjoy_devices.h"
#include "service/core/pads/xbox_pads.h"

namespace vantric::service {
namespace {

enum class SetupCommand : uint8_t { Add = 0, Remove = 1, Query = 2, UnplugSettings = 3 };

constexpr uint8_t kRefusedVJoy = 4;
constexpr uint8_t kRefusedXbox = 5;
constexpr uint8_t kRefusedDsu = 6;
// Pairs ask for pads 0 to 3 (numbers + 1 of 5 or more are refused); DSU slots go to 4.
constexpr int kMaxPadCount = 4;
constexpr int kMaxDsuSlot = 4;

// The pairs that follow "u8 n": at most n, and no more than the message holds.
std::span<const uint8_t> Pairs(std::span<const uint8_t> command) {
    if (command.size() < 2) return {};
    // Example: command 00 05 a b c d holds 4 pair bytes, so min(5, 2) gives 2 pairs.
    const size_t count = std::min<size_t>(command[1], (command.size() - 2) / 2);
    return command.subspan(2, count * 2);
}

}  // namespace

GamepadSetup::GamepadSetup(GamepadSetupParts parts) : parts_(std::move(parts)) {}

std::optional<std::vector<uint8_t>> GamepadSetup::Handle(std::span<const uint8_t> command) {
    if (command.empty()) return std::nullopt;
    // A byte outside 0 to 3 matches no case and gets no answer.
    switch (static_cast<SetupCommand>(command[0])) {
        case SetupCommand::Add: return Add(Pairs(command));
        case SetupCommand::Remove: Remove(Pairs(command)); return CountAnswer();
        case SetupCommand::Query: return CountAnswer();
        case SetupCommand::UnplugSettings: return UnplugSettingsCommand(command);
    }
    return std::nullopt;
}

std::vector<uint8_t> GamepadSetup::Add(std::span<const uint8_t> pairs) {
    uint8_t refused = 0;
    uint8_t lastCode = 0;
    uint8_t lastNumber = 0;
    const auto refuse = [&](uint8_t code, uint8_t number) {
        ++refused;
        lastCode = code;
        lastNumber = number;
    };
    const int vjoyCount = parts_.vjoy ? parts_.vjoy->DeviceCount() : 0;
    int wantedVJoy = 0;
    bool reconfigure = false;
    int highestDsu = -1;
    // number is zero-based: number 1 asks for two pads of that kind.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const uint8_t kind = pairs[i];
        const uint8_t number = pairs[i + 1];
        const int wanted = number + 1;
        switch (static_cast<PadKind>(kind)) {
            case PadKind::Xbox: {
                const int missing = wanted - static_cast<int>(parts_.xbox ? parts_.xbox->Count() : 0);
                // If enough pads are already present there is no refusal, even for numbers above
                // the limit; with no Xbox pads, number 1 gives missing 2, so two are plugged.
                if (missing <= 0) break;
                if (wanted > kMaxPadCount) {
                    refuse(kRefusedXbox, number);
                    break;
                }
                if (parts_.xbox) parts_.xbox->PlugXboxPadsAsync(missing);
                break;
            }
            case PadKind::VJoy:
                // A count already present only raises wantedVJoy; the devices are reconfigured
                // only if some pair asks for more, and then to the highest count any accepted pair
                // wanted.
                if (wanted <= vjoyCount) {
                    wantedVJoy = std::max(wantedVJoy, wanted);
                } else if (wanted > kMaxPadCount) {
                    refuse(kRefusedVJoy, number);  // a refused pair does not raise the count
                } else {
                    wantedVJoy = std::max(wantedVJoy, wanted);
                    reconfigure = true;
                }
                break;
            case PadKind::Dsu:
                // DSU slot numbers must rise from pair to pair: slot 1 followed by slot 1 again
                // refuses the second.
                if (number > kMaxDsuSlot || number <= highestDsu)
                    refuse(kRefusedDsu, number);
                else
                    highestDsu = number;
                break;
            default: break;
        }
    }
    if (highestDsu >= 0 && parts_.dsu) parts_.dsu->EnsureDsuSlots(static_cast<uint8_t>(highestDsu));
    if (reconfigure && parts_.vjoy) parts_.vjoy->ConfigureVJoyDevices(wantedVJoy);

    // Byte 0 stays 0, and only the last refusal's code and number are reported, the number as
    // number + 2, so a refused Xbox number 4 answers 05 06 in bytes 2 and 3; refused fits a byte
    // because Pairs passes at most 255 pairs.
    std::vector<uint8_t> answer(kGamepadAddAnswerSize, 0);
    answer[1] = refused;
    if (refused) {
        answer[2] = lastCode;
        answer[3] = static_cast<uint8_t>(lastNumber + 2);
    }
    return answer;
}

void GamepadSetup::Remove(std::span<const uint8_t> pairs) {
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const uint8_t number = pairs[i + 1];
        switch (static_cast<PadKind>(pairs[i])) {
            case PadKind::Xbox:
                if (parts_.xbox) parts_.xbox->RemoveXboxPads(number);
                break;
            case PadKind::VJoy:
                // Shrinks by number devices, floored at 0: 3 devices with number 5 configure 0.
                if (parts_.vjoy) parts_.vjoy->ConfigureVJoyDevices(std::max(0, parts_.vjoy->DeviceCount() - number));
                break;
            case PadKind::Dsu:
                if (parts_.dsu) parts_.dsu->RemoveSlots(number);
                break;
            default: break;
        }
    }
}

std::vector<uint8_t> GamepadSetup::CountAnswer() {
    const auto xbox = static_cast<uint8_t>(parts_.xbox ? parts_.xbox->Count() : 0);
    const auto vjoy = static_cast<uint8_t>(parts_.vjoy ? parts_.vjoy->DeviceCount() : 0);
    const auto dsu = static_cast<uint8_t>(parts_.dsu ? parts_.dsu->SlotCount() : 0);
    // Each count is truncated to a byte by the casts above.
    return {0x02, 0x03, xbox, 0x02, 0x01, vjoy, 0x04, dsu};
}

std::optional<std::vector<uint8_t>> GamepadSetup::UnplugSettingsCommand(std::span<const uint8_t> command) {
    if (command.size() < 2) return std::nullopt;
    if (command[1] == 1) {
        // Setting needs all three bytes and a save callback; the reply is 04 01.
        if (command.size() < 5 || !parts_.saveUnplugSettings) return std::nullopt;
        parts_.saveUnplugSettings({command[2], command[3], command[4]});
        return std::vector<uint8_t>{0x04, 0x01};
    }
    if (command[1] == 0) {
        // Without a reader, the three settings read as 0.
        const UnplugSettings s = parts_.readUnplugSettings ? parts_.readUnplugSettings() : UnplugSettings{};
        return std::vector<uint8_t>{0x03, s[0], s[1], s[2]};
    }
    return std::nullopt;
}

}  // namespace vantric::service
