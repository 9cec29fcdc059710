// The MAC address a DSU slot reports: kept per slot number in the settings store as
// "dsu_controller_<n>_mac" (6 binary bytes), so a slot keeps its address across restarts.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/store/store.h"

namespace vantric::service {

using DsuMac = std::array<uint8_t, 6>;

// The stored address of the slot, or a new random one (stored) when none can be read or
// the stored one is already taken by another slot.
DsuMac SlotMac(const platform::Store& store, int slot, std::span<const DsuMac> taken);

}  // namespace vantric::service
