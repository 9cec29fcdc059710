// The emulator service's commands over a real loopback connection: each input is what one
// phone sends before it hangs up. One emulator with a ROM is registered; the launcher starts
// nothing, so a launch is only checked and answered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "base/utf16.h"
#include "fuzz/loopback_phone.h"
#include "fuzz/private_folder.h"
#include "service/core/emulators/emulator_library.h"

using namespace vantric;
using namespace vantric::service;

namespace {

struct StartsNothing : ProgramLauncher {
    bool Start(const ProgramStart&) override { return false; }
};

EmulatorLibrary& Library() {
    static EmulatorLibrary* const library = [] {
        SetLogLevel(LogLevel::Off);
        const std::string folder = fuzz::PrivateFolder("fuzz-emulators");
        std::filesystem::create_directory(folder + "/roms");
        std::ofstream(folder + "/roms/game.nes") << "rom";
        platform::Store store;
        if (platform::Store::Open(folder + "/registry.db", store) != 0) std::abort();
        EmulatorStore emulators(store, folder);
        if (!emulators.Save({}, {{}, u"Nes", u"/opt/nes/nes", Utf8ToUtf16(folder + "/roms"), u"$(ROM)"})) std::abort();
        static StartsNothing launcher;
        EmulatorServiceConfig config;
        config.bindAddress = "127.0.0.1";
        config.port = 0;
        config.isKnownPhone = [](uint32_t) { return true; };
        auto* made = new EmulatorLibrary(EmulatorStore(store, folder), launcher, config);
        made->Start();
        if (made->ServicePort() == 0) std::abort();
        return made;
    }();
    return *library;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EmulatorLibrary& library = Library();
    SendAsPhone(library.ServicePort(), data, size);
    return 0;
}
