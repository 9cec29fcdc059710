// The emulator service's command loop: each input is what one phone sends before it hangs
// up. One emulator with a ROM is registered; the launcher starts nothing, so a launch is
// only checked and answered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/log.h"
#include "base/utf16.h"
#include "fuzz/bytes_command_stream.h"
#include "fuzz/private_folder.h"
#include "service/core/emulators/emulator_commands.h"
#include "service/core/emulators/emulator_library.h"

using namespace vantric;
using namespace vantric::service;

namespace {

struct StartsNothing : ProgramLauncher {
    bool Start(const ProgramStart&) override { return false; }
};

struct Registered {
    EmulatorLibrary* library;
    std::vector<Emulator> list;
};

const Registered& Emulators() {
    static const Registered registered = [] {
        SetLogLevel(LogLevel::Off);
        const std::string folder = fuzz::PrivateFolder("fuzz-emulators");
        std::filesystem::create_directory(folder + "/roms");
        std::ofstream(folder + "/roms/game.nes") << "rom";
        static platform::Store store;
        if (platform::Store::Open(folder + "/registry.db", store) != 0) std::abort();
        EmulatorStore emulators(store, folder);
        if (!emulators.Save({}, {{}, u"Nes", u"/opt/nes/nes", Utf8ToUtf16(folder + "/roms"), u"$(ROM)"})) std::abort();
        static StartsNothing launcher;
        auto* library = new EmulatorLibrary(EmulatorStore(store, folder), launcher, EmulatorServiceConfig{});
        const std::optional<std::vector<Emulator>> list = library->Load();
        if (!list || list->size() != 1) std::abort();
        return Registered{library, *list};
    }();
    return registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Registered& emulators = Emulators();
    BytesCommandStream phone(data, size);
    ServeEmulatorCommands(phone, *emulators.library, emulators.list);
    return 0;
}
