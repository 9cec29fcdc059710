// What a phone may have the desktop open: an existing local file or folder, named by an
// absolute path, that the caller can read. URLs and other schemes are none of these.
#pragma once

#include <string>

namespace vantric::service {

// Run with the desktop user's identity, so that "can read" is that user's.
bool IsOpenableLocalPath(const std::string& path);

}  // namespace vantric::service
