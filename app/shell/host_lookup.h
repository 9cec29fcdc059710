// Connecting to another PC by its connection ID: the ID as the service's look-up takes it,
// and what the look-up's answer means.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantric::app {

// The typed ID as 8-bit text, at most 15 characters, zero-padded to 16 bytes.
std::array<uint8_t, 16> HostLookupPayload(std::string_view typedId);

struct HostLookupResult {
    enum Kind {
        Nothing,   // no usable answer: nothing is shown
        NotFound,  // an empty array
        Found,     // an object with the host's sync server
    };
    Kind kind = Nothing;
    std::string syncServer;
};

// The service's answer: JSON text, or one byte when the look-up failed.
HostLookupResult ReadHostLookup(std::span<const uint8_t> reply);

}  // namespace vantric::app
