// Random (version 4) GUIDs and their two text forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantric::service {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

// nullopt (logged) when the cryptographic random source fails.
std::optional<Guid> NewGuid();

// 32 upper-case hexadecimal digits without separators (the hardware id form).
std::string FormatGuidPlain(const Guid& guid);
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper case.
std::string FormatGuidDashed(const Guid& guid);

}  // namespace vantric::service
