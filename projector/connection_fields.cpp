/*
 * Reads one big-endian 32-bit field whole from a socket; a short or failed read gives nullopt,
 * never part of a value.
 */
#include "projector/connection_fields.h"

#include "base/byte_io.h"
#include "platform/net/ipv4.h"

namespace vantric::projector {

std::optional<uint32_t> ReceiveU32Be(int fd) {
    uint8_t bytes[4];
    if (platform::ReceiveAll(fd, bytes, sizeof bytes) != 0) return std::nullopt;
    return ByteReader(bytes, sizeof bytes).U32Be();
}

}  // namespace vantric::projector
