// The desktop app's copies of the account and connection records, as the service's
// AppMsg AccountInfo / ConnectionInfo update them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantric::app {

inline constexpr size_t kAccountRecordSize = 2528;
inline constexpr size_t kConnectionRecordSize = 2904;

// A payload of at most the copy's size is copied over its start; a longer one clears the
// whole copy; an empty one leaves it as it is.
void ApplyRecordPayload(std::vector<uint8_t>& copy, std::span<const uint8_t> payload);

// What the app shows of the account copy: name (128 bytes at 4), e-mail (320 bytes at 132),
// both UTF-8, and the e-mail-verified flag (u32 at 452). Nobody is signed in while the
// e-mail is empty.
struct AccountFields {
    std::string name;
    std::string email;
    bool emailVerified = false;
    bool signedIn() const { return !email.empty(); }
};
// A record shorter than the account record reads as nobody signed in.
AccountFields ReadAccountFields(std::span<const uint8_t> record);

}  // namespace vantric::app
