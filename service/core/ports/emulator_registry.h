// The emulators this PC knows (the desktop app edits them, peers list them and launch a ROM).
// By default there are none: nothing is listed, saved or launched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/peer/emulator_messages.h"
#include "common/settings/emulator_record.h"

namespace vantric::service {

class EmulatorRegistry {
public:
    virtual ~EmulatorRegistry() = default;

    // The emulator service, at start-up.
    virtual void Start() {}

    // ServiceOp::ListEmulators: n records of 2600 bytes.
    virtual std::vector<uint8_t> Records() { return {}; }
    // ServiceOp::SaveEmulator: the record as it was and as it is to be (2600 bytes each).
    virtual void Save(const uint8_t* oldRecord, const uint8_t* newRecord) {}
    virtual void Delete(uint8_t index) {}

    // A peer's list: nullopt when the registry cannot be read.
    virtual std::optional<std::vector<EmulatorListEntry>> List() { return std::nullopt; }
    virtual std::vector<std::u16string> Roms(const std::u16string& exePath) { return {}; }
    // true when the emulator behind that EXE path was started with the ROM. Called only for
    // a listed emulator and one of the ROMs Roms gives for it.
    virtual bool Launch(const std::u16string& exePath, const std::u16string& romName) { return false; }
};

}  // namespace vantric::service
