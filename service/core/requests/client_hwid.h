// The 8-byte client id of this PC ("client_hwid" under the settings key), made once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vantric::service {

// The stored id, created from 8 random bytes when absent; concurrent first callers all get
// the one id that was stored. nullopt when the store cannot be used.
std::optional<std::array<uint8_t, 8>> GetClientHwid();

}  // namespace vantric::service
