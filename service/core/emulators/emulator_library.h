// The emulator registry of the service: the emulators in the settings store, their ROM
// folders, launches in the desktop session, and the TCP service for phones. Every request
// reads the list anew; nothing is kept between requests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/settings/emulator_record.h"
#include "service/core/emulators/emulator_service.h"
#include "service/core/emulators/emulator_store.h"
#include "service/core/emulators/program_launcher.h"
#include "service/core/ports/emulator_registry.h"

namespace vantric::service {

class EmulatorLibrary : public EmulatorRegistry {
public:
    EmulatorLibrary(EmulatorStore store, ProgramLauncher& launcher, EmulatorServiceConfig service);
    ~EmulatorLibrary() override;

    // The TCP service; a port that cannot be opened is logged and leaves phones without it.
    void Start() override;
    void Stop();
    uint16_t ServicePort() const { return service_.Port(); }

    std::vector<uint8_t> Records() override;
    void Save(const uint8_t* oldRecord, const uint8_t* newRecord) override;
    void Delete(uint8_t index) override;
    std::optional<std::vector<EmulatorListEntry>> List() override;
    std::vector<std::u16string> Roms(const std::u16string& exePath) override;
    bool Launch(const std::u16string& exePath, const std::u16string& romName) override;

    std::optional<std::vector<Emulator>> Load() { return store_.Load(); }
    // Starts the first emulator of `list` with that EXE path (exact comparison) with a ROM
    // its folder lists now; false when there is none, the ROM is not listed, the command
    // line has no placeholder or the start failed.
    bool LaunchFrom(const std::vector<Emulator>& list, const std::u16string& exePath, const std::u16string& romName);
    // The list entries (EXE path, display name, ROM files) of the emulators.
    static std::vector<EmulatorListEntry> ListEntries(const std::vector<Emulator>& list);

private:
    EmulatorStore store_;
    ProgramLauncher& launcher_;
    EmulatorService service_;
};

}  // namespace vantric::service
