// Fields the phones' TCP connections to the projector carry: read whole, big-endian.
#pragma once

#include <cstdint>
#include <optional>

namespace vantric::projector {

// Four bytes as a big-endian number; nullopt when they do not come whole.
std::optional<uint32_t> ReceiveU32Be(int fd);

}  // namespace vantric::projector
