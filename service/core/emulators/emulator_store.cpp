/*
 * Keeps emulator records as subkeys under kEmulatorsKeyPath in the platform store, one REG_SZ
 * value per text. Load opens or creates the parent key, seeds the defaults when it has no subkeys,
 * then reads the four texts of each subkey. Save and AddDefaults both go through Write, which sets
 * all four values inside one store transaction. New subkeys are named by NewKeyName from the
 * injected stem. Delete reloads the list so that its index refers to the current enumeration
 * order.
 */
#include "service/core/emulators/emulator_store.h"

#include <array>
#include <chrono>
#include <ctime>
#include <random>

#include "base/log.h"
#include "base/utf16.h"
#include "common/settings/registry_tree.h"
#include "platform/store/key.h"

namespace vantric::service {
namespace {

using platform::ERROR_SUCCESS;
using platform::Key;
using platform::RegistryRoot;

constexpr char kDisplayName[] = "Display name";
constexpr char kExePath[] = "EXE Path";
constexpr char kRomPath[] = "Rom Path";
constexpr char kCommandLine[] = "Command Line";
// A field holds at most kEmulatorFieldChars UTF-16 code units of two bytes each; a value with more
// bytes is treated as unreadable rather than cut.
constexpr size_t kMaxValueBytes = kEmulatorFieldChars * 2;

std::string SubkeyPath(std::u16string_view keyName) {
    return std::string(kEmulatorsKeyPath) + "\\" + Utf16ToUtf8(keyName);
}

// A key name names one subkey: no separator, nothing the store would skip.
bool IsPlainKeyName(std::u16string_view name) {
    // Rejects empty names, names of kEmulatorFieldChars or more units, a '\\' (which would address
    // a deeper subkey once joined by SubkeyPath) and an embedded NUL.
    return !name.empty() && name.size() < kEmulatorFieldChars && name.find(u'\\') == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}

// The text of a REG_SZ value up to its terminator; empty when absent, of another type or
// longer than a field.
std::u16string ReadText(const Key& key, std::string_view name) {
    uint32_t count = 0;
    // Values are found by enumerating them all and comparing names, so a missing value gives empty
    // text.
    if (key.ValueCount(count) != ERROR_SUCCESS) return {};
    for (uint32_t i = 0; i < count; ++i) {
        platform::RegValue value;
        if (key.EnumValue(i, value) != ERROR_SUCCESS || value.name != name) continue;
        if (value.type != platform::REG_SZ || value.data.size() > kMaxValueBytes) return {};
        // Stops at the first NUL, so a terminated REG_SZ comes back without its terminator.
        return Utf16TextUpToNul(value.data, kEmulatorFieldChars);
    }
    return {};
}

int32_t WriteText(Key& key, std::string_view name, std::u16string_view text) {
    // Text longer than a field is cut to kEmulatorFieldChars units before it is encoded as
    // little-endian bytes.
    const std::vector<uint8_t> bytes = Utf16LeBytes(Utf16Prefix(text, kEmulatorFieldChars));
    return key.SetValue(name, platform::REG_SZ, bytes);
}

}  // namespace

std::string KeyNameStem() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second, 0 to 999.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::random_device random;
    // The fields are joined without zero padding, so month 3 and day 5 give "35" and different
    // times can give the same digits; the random part (0 to 32767) and NewKeyName's counter keep
    // names apart.
    return std::to_string(utc.tm_year + 1900) + std::to_string(utc.tm_mon + 1) + std::to_string(utc.tm_mday) +
           std::to_string(utc.tm_hour) + std::to_string(utc.tm_min) + std::to_string(utc.tm_sec) + std::to_string(ms) +
           std::to_string(random() % 32768);
}

EmulatorStore::EmulatorStore(platform::Store store, std::string programFolder, std::function<std::string()> keyNameStem)
    : store_(std::move(store)), programFolder_(std::move(programFolder)), keyNameStem_(std::move(keyNameStem)) {}

std::optional<std::vector<Emulator>> EmulatorStore::Load() {
    Key emulators;
    uint32_t count = 0;
    // OpenOrCreate makes a missing Emulators key instead of failing.
    if (Key::OpenOrCreate(store_, RegistryRoot::LocalMachine, kEmulatorsKeyPath, emulators) != ERROR_SUCCESS ||
        emulators.SubkeyCount(count) != ERROR_SUCCESS)
        return std::nullopt;
    // Only a key with no subkeys gets the defaults; the count is read again so that the new
    // subkeys are enumerated.
    if (count == 0) {
        AddDefaults();
        if (emulators.SubkeyCount(count) != ERROR_SUCCESS) return std::nullopt;
    }
    std::vector<Emulator> list;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        // A subkey that cannot be enumerated or opened is skipped, so the list can be shorter than
        // count, and positions follow the entries that remain.
        if (emulators.EnumSubkey(i, name) != ERROR_SUCCESS) continue;
        Key key;
        if (Key::OpenExisting(store_, RegistryRoot::LocalMachine, std::string(kEmulatorsKeyPath) + "\\" + name, key) !=
            ERROR_SUCCESS)
            continue;
        Emulator e;
        e.keyName = Utf8ToUtf16(name);
        e.displayName = ReadText(key, kDisplayName);
        e.exePath = ReadText(key, kExePath);
        e.romPath = ReadText(key, kRomPath);
        e.commandLine = ReadText(key, kCommandLine);
        list.push_back(std::move(e));
    }
    return list;
}

bool EmulatorStore::Save(const Emulator& original, const Emulator& edited) {
    // All four texts must be non-empty.
    if (edited.displayName.empty() || edited.exePath.empty() || edited.romPath.empty() || edited.commandLine.empty())
        return false;
    // An empty key name in original means a new entry; otherwise the stored name is reused, so an
    // edit overwrites that subkey's values.
    const std::u16string keyName = original.keyName.empty() ? NewKeyName() : original.keyName;
    if (!IsPlainKeyName(keyName)) {
        VLOG_WARN("emulators", "an emulator key name that is not a plain name; nothing saved");
        return false;
    }
    return Write(keyName, edited);
}

bool EmulatorStore::Write(const std::u16string& keyName, const Emulator& texts) {
    // The transaction covers opening the key and all four writes; Commit is reached only when
    // every step succeeded.
    platform::Transaction transaction(store_);
    Key key;
    if (transaction.status() != ERROR_SUCCESS ||
        Key::OpenOrCreate(store_, RegistryRoot::LocalMachine, SubkeyPath(keyName), key) != ERROR_SUCCESS)
        return false;
    if (WriteText(key, kDisplayName, texts.displayName) != ERROR_SUCCESS ||
        WriteText(key, kExePath, texts.exePath) != ERROR_SUCCESS ||
        WriteText(key, kRomPath, texts.romPath) != ERROR_SUCCESS ||
        WriteText(key, kCommandLine, texts.commandLine) != ERROR_SUCCESS)
        return false;
    return transaction.Commit() == ERROR_SUCCESS;
}

bool EmulatorStore::Delete(size_t index) {
    const std::optional<std::vector<Emulator>> list = Load();
    if (!list || index >= list->size()) return false;
    std::array<char16_t, kRegistryPathChars> path{};
    // When CopyToField reports failure, nothing is deleted.
    if (!CopyToField(path.data(), path.size(), Utf8ToUtf16(SubkeyPath((*list)[index].keyName)))) return false;
    // Only a result of 1 from DeleteRegistryKeyTree counts as success.
    return DeleteRegistryKeyTree(store_, RegistryRoot::LocalMachine, std::span<char16_t, kRegistryPathChars>(path)) ==
           1;
}

std::u16string EmulatorStore::NewKeyName() {
    const std::string base = keyNameStem_();
    // Tries base, base_1, base_2 and so on until OpenExisting reports the key missing; any other
    // result, success or another error, moves on to the next counter.
    for (unsigned counter = 0;; ++counter) {
        const std::string name = counter == 0 ? base : base + "_" + std::to_string(counter);
        Key existing;
        if (Key::OpenExisting(store_, RegistryRoot::LocalMachine, std::string(kEmulatorsKeyPath) + "\\" + name,
                              existing) == platform::ERROR_FILE_NOT_FOUND)
            return Utf8ToUtf16(name);
    }
}

void EmulatorStore::AddDefaults() {
    struct Default {
        const char16_t* name;
        const char* exe;
        const char* roms;
        const char16_t* commandLine;
    };
    static constexpr Default kDefaults[] = {
        {u"Famicom", "emulators/virtuanes/VirtuaNES", "emulators/virtuanes/roms/", u"$(ROM)"},
        {u"WinKawaks", "emulators/WinKawaks/WinKawaks", "emulators/WinKawaks/roms/", u"$(ROM_NAME)"},
    };
    // The default paths are made absolute by prefixing programFolder_ and '/'.
    const std::u16string folder = Utf8ToUtf16(programFolder_ + "/");
    // A path that would not fit its field keeps the folder alone.
    auto inFolder = [&](const char* relative) {
        const std::u16string full = folder + Utf8ToUtf16(relative);
        // When folder plus the relative part would pass kEmulatorFieldChars, the entry gets the
        // folder path alone.
        return full.size() <= kEmulatorFieldChars ? full : folder;
    };
    for (const Default& d : kDefaults) {
        // The empty first member leaves keyName empty; each default gets a fresh name, and a
        // failed write is logged while the remaining defaults are still written.
        const Emulator entry{{}, d.name, inFolder(d.exe), inFolder(d.roms), d.commandLine};
        if (!Write(NewKeyName(), entry))
            VLOG_WARN("emulators", "the default emulator %s was not written", Utf16ToUtf8(d.name).c_str());
    }
}

}  // namespace vantric::service
