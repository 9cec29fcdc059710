// The digest a LAN viewer sends to sign in with a password: SHA-256 of its bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantric::test {

std::vector<uint8_t> PasswordDigest(std::string_view password);

}  // namespace vantric::test
