/*
 * Implements the emulator registry over EmulatorStore. Each request loads the list afresh, looks
 * an emulator up by exact EXE path, lists its folder's ROM files with ListRoms and starts it
 * through launcher_. EmulatorService is given *this and, per phone connection, calls LaunchFrom
 * and ListEntries with a list it loaded once, so that phone sees the store as it was when it
 * connected.
 */
#include "service/core/emulators/emulator_library.h"

#include <algorithm>
#include <filesystem>

#include "base/log.h"
#include "base/utf16.h"
#include "service/core/emulators/launch_command.h"
#include "service/core/emulators/rom_folder.h"

namespace vantric::service {
namespace {

const Emulator* FindByExePath(const std::vector<Emulator>& list, const std::u16string& exePath) {
    // Returns the first emulator whose EXE path matches exactly, or null.
    const auto it = std::find_if(list.begin(), list.end(), [&](const Emulator& e) { return e.exePath == exePath; });
    return it == list.end() ? nullptr : &*it;
}

}  // namespace

EmulatorLibrary::EmulatorLibrary(EmulatorStore store, ProgramLauncher& launcher, EmulatorServiceConfig service)
    : store_(std::move(store)), launcher_(launcher), service_(std::move(service), *this) {}

// The service is stopped before store_ and launcher_, which its threads use, are destroyed.
EmulatorLibrary::~EmulatorLibrary() { Stop(); }

void EmulatorLibrary::Start() {
    if (!service_.Start()) VLOG_ERROR("emulators", "the emulator service cannot listen; phones cannot reach it");
}

void EmulatorLibrary::Stop() { service_.Stop(); }

// Returns the encoded records back to back, in store order; the result is empty when the store
// cannot be loaded.
std::vector<uint8_t> EmulatorLibrary::Records() {
    std::vector<uint8_t> records;
    const std::optional<std::vector<Emulator>> list = store_.Load();
    if (!list) return records;
    for (const Emulator& e : *list) {
        const std::vector<uint8_t> record = EncodeEmulatorRecord(e);
        records.insert(records.end(), record.begin(), record.end());
    }
    return records;
}

void EmulatorLibrary::Save(const uint8_t* oldRecord, const uint8_t* newRecord) {
    if (!store_.Save(DecodeEmulatorRecord(oldRecord), DecodeEmulatorRecord(newRecord)))
        VLOG_WARN("emulators", "an emulator was not saved");
}

void EmulatorLibrary::Delete(uint8_t index) { store_.Delete(index); }

std::optional<std::vector<EmulatorListEntry>> EmulatorLibrary::List() {
    const std::optional<std::vector<Emulator>> list = store_.Load();
    if (!list) return std::nullopt;
    std::vector<EmulatorListEntry> entries;
    // ROM lists are left empty here; ListEntries fills them by scanning each folder.
    for (const Emulator& e : *list) entries.push_back({e.exePath, e.displayName, {}});
    return entries;
}

std::vector<std::u16string> EmulatorLibrary::Roms(const std::u16string& exePath) {
    const std::optional<std::vector<Emulator>> list = store_.Load();
    const Emulator* emulator = list ? FindByExePath(*list, exePath) : nullptr;
    // Returns an empty list when the store cannot be loaded or no emulator has that EXE path.
    return emulator ? ListRoms(emulator->romPath) : std::vector<std::u16string>{};
}

bool EmulatorLibrary::Launch(const std::u16string& exePath, const std::u16string& romName) {
    const std::optional<std::vector<Emulator>> list = store_.Load();
    return list && LaunchFrom(*list, exePath, romName);
}

bool EmulatorLibrary::LaunchFrom(const std::vector<Emulator>& list, const std::u16string& exePath,
                                 const std::u16string& romName) {
    const Emulator* emulator = FindByExePath(list, exePath);
    if (!emulator) return false;
    // The name comes from a phone or a peer: only an entry the ROM folder lists is started.
    const std::vector<std::u16string> roms = ListRoms(emulator->romPath);
    // A name that fails IsPlainRomName or is not in the folder's current listing is refused before
    // any command line is built.
    if (!IsPlainRomName(romName) || std::find(roms.begin(), roms.end(), romName) == roms.end()) {
        VLOG_WARN("emulators", "a launch with a ROM its folder does not list was refused");
        return false;
    }
    std::optional<std::vector<std::string>> arguments =
        BuildLaunchArguments(emulator->commandLine, emulator->romPath, romName);
    // When BuildLaunchArguments returns nothing, no program is started.
    if (!arguments) return false;
    ProgramStart start;
    start.path = Utf16ToUtf8(emulator->exePath);
    start.arguments = std::move(*arguments);
    // The emulator starts in its EXE's own folder: an EXE path of a/b/emu gives a/b.
    start.workingDirectory = std::filesystem::path(start.path).parent_path().string();
    return launcher_.Start(start);
}

std::vector<EmulatorListEntry> EmulatorLibrary::ListEntries(const std::vector<Emulator>& list) {
    std::vector<EmulatorListEntry> entries;
    for (const Emulator& e : list) entries.push_back({e.exePath, e.displayName, ListRoms(e.romPath)});
    return entries;
}

}  // namespace vantric::service
