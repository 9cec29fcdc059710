// The token vault's key (64 hexadecimal digits): QUOREL_VAULT_KEY when it is set, otherwise
// this installation's own key, made at random the first time it is needed and kept in
// <data folder>/vault.db, a store that only its owner may read (root for the installed
// service). The key never sits beside the tokens it protects.
#pragma once

#include <string>

namespace vantric::service {

inline constexpr char kVaultKeyStoreName[] = "vault.db";

// Empty (logged) when no key can be had; the vault then stores and reads nothing.
std::string VaultKeyHex();

// The key kept in the store file at storePath, made and stored there first when it holds
// none; empty (logged) when the store cannot be read or written.
std::string InstallationVaultKey(const std::string& storePath);

}  // namespace vantric::service
