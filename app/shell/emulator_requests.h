// The games page's exchange with the service: the emulator list (ServiceOp ListEmulators),
// saving one (SaveEmulator) and removing one (DeleteEmulator), and the checks a page makes
// before it saves. An emulator is named by its key: a save learns the key the service gave
// a new emulator, and a removal asks for the list index that key has now, so an emulator
// is never saved twice nor the wrong one removed when the list changed meanwhile. The
// requests block: never called on the GUI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/settings/emulator_record.h"

namespace vantric::app {

class ServiceLink;

// The service's emulators in its order; nullopt when it could not be asked. A reply that is
// not whole records gives an empty list.
std::optional<std::vector<Emulator>> ListEmulators(ServiceLink& service);

// The command line has to name the ROM with this.
inline constexpr std::u16string_view kRomPlaceholder = u"$(ROM)";

enum class EmulatorFormCheck { Ok, MissingText, NoRomPlaceholder };
EmulatorFormCheck CheckEmulatorForm(const Emulator& form);

// Saves `form` (display name, program, ROM folder, command line) over `saved`, the emulator
// as the page last had it (an empty key for a new one). Returns the emulator as saved, with
// its key (empty when the service's new key could not be learnt); nullopt when the request
// could not be sent.
std::optional<Emulator> SaveEmulator(ServiceLink& service, const Emulator& saved, const Emulator& form);

enum class EmulatorRemoval { Removed, NotSent };
// Removes the emulator with that key; one never saved (empty key) or no longer listed is
// simply gone.
EmulatorRemoval RemoveEmulator(ServiceLink& service, const std::u16string& keyName);

// The names in a ROM folder (files and folders, without "." and ".."), in the order the
// file system gives them; empty when the folder cannot be read.
std::vector<std::u16string> RomFolderEntries(const std::u16string& folder);

}  // namespace vantric::app
