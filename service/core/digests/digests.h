// SHA-256 of a buffer (password sign-in of peers) and MD5 of a file (transferred files).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace vantric::service {

// true when the 32-byte digest is written and digestLength set to 32; false on any failure,
// including an output capacity (digestLength on entry) below 32.
bool Sha256Digest(const uint8_t* data, uint32_t length, uint8_t* digest, uint32_t& digestLength);

// 0 with the MD5 digest of the whole file; 1 when the file cannot be opened or is not a
// regular file (a pipe or device would never end); 2 when a read fails.
int Md5OfFile(std::u16string_view path, uint8_t (&digest)[16]);
// 0 with the MD5 digest of the open file's bytes from offset 0 (read with pread, so the
// file offset is left alone); 2 when a read fails; 3 when `stopped`, asked before each read,
// said true (a large file takes minutes, and whoever wanted the digest may have gone).
int Md5OfDescriptor(int fd, uint8_t (&digest)[16], const std::function<bool()>& stopped = {});

}  // namespace vantric::service
