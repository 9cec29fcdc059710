// The emulators kept in the settings store: one subkey per emulator under the settings key's
// "Emulators" subkey, with the REG_SZ values "Display name", "EXE Path", "Rom Path" and
// "Command Line". The list is read anew for every request, in the store's creation order;
// an empty key first gets the two default entries.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/settings/emulator_record.h"
#include "platform/store/store.h"

namespace vantric::service {

// The start of a new key name: date and time down to the millisecond and a random number.
std::string KeyNameStem();

class EmulatorStore {
public:
    // programFolder: where the default emulators lie (the service's folder), without a
    // trailing '/'. keyNameStem gives the start of each new key name.
    EmulatorStore(platform::Store store, std::string programFolder,
                  std::function<std::string()> keyNameStem = KeyNameStem);

    // nullopt when the key cannot be opened or read.
    std::optional<std::vector<Emulator>> Load();
    // Writes `edited`'s texts under the key of `original` (a new key when its name is empty).
    // False when a text is empty or the key name is not a plain name.
    bool Save(const Emulator& original, const Emulator& edited);
    // Deletes the emulator at that position of the list; an index beyond it deletes nothing.
    bool Delete(size_t index);

    // A key name not used yet: the stem, with a counter added while that name is taken.
    std::u16string NewKeyName();

private:
    void AddDefaults();
    bool Write(const std::u16string& keyName, const Emulator& texts);

    platform::Store store_;
    std::string programFolder_;
    std::function<std::string()> keyNameStem_;
};

// The settings subkey of the emulators.
inline constexpr char kEmulatorsKeyPath[] = "SOFTWARE\\Quorel\\Vantric\\Emulators";

}  // namespace vantric::service
