// Deleting a key of the registry store with all its subkeys and values.
#pragma once

#include <cstddef>
#include <span>

#include "platform/store/store.h"

namespace vantric {

inline constexpr size_t kRegistryPathChars = 520;

// Deletes root\path and everything below it. path is a NUL-terminated buffer that is used
// as work space for the subkey paths and holds the original path again on return; a subkey
// path that would not fit fails the delete instead. Prints "Key not found.\n" (and counts as
// deleted) when the key is absent, "Error opening key.\n" when it cannot be opened. Returns
// 1 when deleted or absent, 0 on failure (including an empty path, which would name the root).
int DeleteRegistryKeyTree(const platform::Store& store, platform::RegistryRoot root,
                          std::span<char16_t, kRegistryPathChars> path);
int DeleteRegistryKeyTree(platform::RegistryRoot root, std::span<char16_t, kRegistryPathChars> path);

}  // namespace vantric
