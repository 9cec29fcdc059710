// The desktop app's copies of the account and connection records, as the service's
// AppMsg AccountInfo / ConnectionInfo update them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantric::app {

inline constexpr size_t kAccountRecordSize = 2528;
inline constexpr size_t kConnectionRecordSize = 2904;

// A payload of at most the copy's size is copied over its start; a longer one clears the
// whole copy; an empty one leaves it as it is.
void ApplyRecordPayload(std::vector<uint8_t>& copy, std::span<const uint8_t> payload);

}  // namespace vantric::app
