// Paths as phones and peers send them: 2 bytes that are not read (a byte-order mark), then
// UTF-16LE up to a NUL or the message end. Both '\' and '/' separate; locally every path is
// UTF-8 with '/'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/byte_io.h"

namespace vantric::service {

// A path must end (NUL or message end) before this many characters.
inline constexpr size_t kMaxWirePathChars = 260;

// The next wire path, its terminating NUL consumed. None when the 2 leading bytes are
// missing or the path is not terminated within kMaxWirePathChars - 1 characters: a cut path
// could name another, existing object.
std::optional<std::u16string> ReadWirePath(ByteReader& reader);

// "\" or "/": the listing of the roots.
bool IsRootsRequest(std::u16string_view wirePath);

// UTF-8 with every '\' turned into '/'.
std::string LocalPath(std::u16string_view wirePath);

// The last component of a local path (trailing '/' ignored); "/" for the root.
std::string LastComponent(std::string_view localPath);

}  // namespace vantric::service
