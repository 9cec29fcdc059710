// Whether a file of an announced size fits where it is to be written.
#pragma once

#include <cstdint>
#include <string>

namespace vantric::service {

// True when the file system that holds folder has room for bytes more (what an unprivileged
// user may still write); false, logged, when it has not or cannot be read.
bool HasRoomFor(const std::string& folder, uint64_t bytes);

}  // namespace vantric::service
