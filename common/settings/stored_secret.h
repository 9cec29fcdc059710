// Secrets made at random the first time they are needed and kept in the settings store, so
// that every installation has its own (the LAN viewer password, the token-vault key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/store.h"

namespace vantric {

// The value `name` under HKEY_LOCAL_MACHINE\keyPath when it holds exactly `size` bytes of
// `type`. Otherwise (absent, or of another type or size) `make` is called and its `size`
// bytes are stored in one write transaction that reads the value again first, so processes
// starting together all end up with the one value that was stored. nullopt (logged) when
// the store cannot be read or written, or `make` fails.
std::optional<std::vector<uint8_t>> StoredSecret(const platform::Store& store, std::u16string_view keyPath,
                                                 std::string_view name, uint32_t type, size_t size,
                                                 const std::function<std::optional<std::vector<uint8_t>>()>& make);

// `count` bytes from the kernel's random source; nullopt (logged) when it fails.
std::optional<std::vector<uint8_t>> RandomBytes(size_t count);

// `length` characters drawn uniformly from `alphabet` (at most 256 characters).
std::optional<std::string> RandomText(size_t length, std::string_view alphabet);

}  // namespace vantric
