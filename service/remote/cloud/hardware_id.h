// This PC's hardware id: the settings value "hwid", 32 upper-case hexadecimal digits made
// once from a new GUID.
#pragma once

#include <string>

#include "platform/store/store.h"

namespace vantric::service {

// The stored id; when there is none, a new one is made and stored (REG_SZ, no terminator).
// When the settings key cannot be opened, the new id is returned without being stored.
// Empty only when the random source fails.
std::string GetHardwareId(const platform::Store& store);

}  // namespace vantric::service
