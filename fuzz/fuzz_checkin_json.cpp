// The check-in answer reader against arbitrary bytes: no crash, no exception, and every
// usable member it reports is complete.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/remote/cloud/checkin_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric::service;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Arbitrary text, including invalid UTF-8 and truncated JSON; an unreadable answer is simply
    // nullopt.
    std::optional<CheckinAnswer> answer = ReadCheckinAnswer(text);
    if (!answer) return 0;
    // Each member the reader reports must respect its size bound: a token of 2048 bytes passes,
    // one of 2049 traps.
    if (answer->newUser.value && answer->newUser.value->accessToken.size() > 2048) __builtin_trap();
    if (answer->newHost.value && answer->newHost.value->hostId.size() > 12) __builtin_trap();
    if (answer->host.value && answer->host.value->hostId.size() > 12) __builtin_trap();
    if (answer->syncServers) {
        for (const std::string& address : *answer->syncServers) {
            if (address.size() > 256) __builtin_trap();
        }
    }
    // When reported at all, the ICE server list must be a non-empty array.
    if (answer->iceServers && (!answer->iceServers->isArray() || answer->iceServers->empty())) __builtin_trap();
    return 0;
}
