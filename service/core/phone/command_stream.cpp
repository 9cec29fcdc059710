/*
 * Adapts a PhoneStream to the command loop: Read succeeds only when ReceiveAll returns 0, and
 * Answer only when Send returns a non-negative count.
 */
#include "service/core/phone/command_stream.h"

#include <cstdint>

namespace vantric::service {

bool PhoneCommandStream::Read(void* buffer, size_t length) { return phone_.ReceiveAll(buffer, length) == 0; }

bool PhoneCommandStream::Answer(const void* data, size_t length) {
    return phone_.Send(data, static_cast<uint32_t>(length)) >= 0;
}

}  // namespace vantric::service
