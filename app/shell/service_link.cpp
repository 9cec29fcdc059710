/*
 * Sends each service request through the shared pipe endpoint to kServicePipe, with the op passed
 * as a 16-bit code. Notify and Request count an exchange as good only when Send returns 0, and on
 * any other result they run the failure hook once.
 */
#include "app/shell/service_link.h"

#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"

namespace vantric::app {

// Returns false so that Notify can end with `|| Failed()` and yield false after the hook has run.
// An unset hook is skipped.
bool ServiceLink::Failed() {
    if (failed_) failed_();
    return false;
}

bool ServiceLink::Notify(ServiceOp op, std::span<const uint8_t> payload) {
    uint32_t replyLength = 0;
    return pipe_.Send(kServicePipe, static_cast<uint16_t>(op), payload.data(), static_cast<uint32_t>(payload.size()),
                      nullptr, 0, replyLength) == 0 ||
           Failed();
}

std::optional<std::vector<uint8_t>> ServiceLink::Request(ServiceOp op, std::span<const uint8_t> payload,
                                                         uint32_t capacity) {
    // The buffer is sized to capacity first and then cut to the length Send reports. For example,
    // capacity 32 with 20 bytes answered gives a 20-byte vector.
    std::vector<uint8_t> reply(capacity);
    uint32_t replyLength = 0;
    if (pipe_.Send(kServicePipe, static_cast<uint16_t>(op), payload.data(), static_cast<uint32_t>(payload.size()),
                   reply.data(), capacity, replyLength) != 0) {
        Failed();
        return std::nullopt;
    }
    reply.resize(replyLength);
    return reply;
}

}  // namespace vantric::app
