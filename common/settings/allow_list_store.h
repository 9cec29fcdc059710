// The allow list in the store: one value per client under the \AllowListById subkey, named
// by the client id (16 lowercase hexadecimal digits) and holding the entry's name (REG_SZ).
// The earlier layout under \AllowList (value name = entry name, data = the 8-byte id) lost
// entries that shared a name; it is read once and moved to the new one.
#pragma once

#include <cstdint>

#include "common/settings/registry_key.h"
#include "common/settings/settings_record.h"

namespace vantric {

// Fills list from both keys: the entries by id, then those of the earlier layout whose id
// is not there yet. True when the earlier layout held values.
bool ReadAllowList(const RegistryKey& byId, const RegistryKey& earlier, AllowList& list);

// Replaces the stored list by list (the first entry of each id) and empties the earlier
// layout. A Win32 error number, ERROR_SUCCESS when all was written.
int32_t WriteAllowList(const AllowList& list, platform::Key& byId, platform::Key& earlier);

}  // namespace vantric
