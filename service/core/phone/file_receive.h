// Receiving one named file from a phone stream: [u32 BE name bytes][UTF-16LE name]
// [u32 BE size][size bytes]. The name is reduced to its last component; the data goes to a
// temporary file in the folder that replaces the target only once it is complete.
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

// The last component of a received name (after the last '/' or '\'); none when that is
// empty, ".", "..", or holds a NUL.
std::optional<std::string> SafeFileName(std::u16string_view name);

// 0 with path set to the written file, or one of the result codes; nothing is left under
// the final name unless the whole file arrived.
int ReceiveNamedFile(PhoneStream& stream, const std::string& folder, std::string& path);

}  // namespace vantric::service
