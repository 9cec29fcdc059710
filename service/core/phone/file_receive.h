// Receiving one named file from a phone stream: [u32 BE name bytes][UTF-16LE name]
// [u32 BE size][size bytes]. The name is reduced to its last component; a size the folder
// has no room for is refused before any byte is written; the data goes to a temporary file
// in the folder that takes the first free name of the new-name rule once it is complete,
// never the place of a file that is there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantric::service {

class PhoneStream;

// The most bytes of the name field (260 UTF-16 characters).
inline constexpr uint32_t kMaxFileNameBytes = 520;
// Result codes beside 0, kStreamTooLong and kStreamReadFailed.
inline constexpr int kFileNameRefused = 123;
inline constexpr int kFileWriteFailed = 29;
inline constexpr int kFileNoRoom = 112;

// The last component of a received name (after the last '/' or '\'); none when that is
// empty, ".", "..", or holds a NUL.
std::optional<std::string> SafeFileName(std::u16string_view name);

// 0 with path set to the written file, or one of the result codes; nothing is left under
// a final name unless the whole file arrived, and no file that was there is replaced.
int ReceiveNamedFile(PhoneStream& stream, const std::string& folder, std::string& path);

}  // namespace vantric::service
