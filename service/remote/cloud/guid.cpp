/*
 * Makes random version-4 GUIDs from 16 bytes of OpenSSL's random source and formats them as
 * upper-case hexadecimal, with or without dashes.
 */
#include "service/remote/cloud/guid.h"

#include <openssl/rand.h>

#include <cstdio>

#include "base/log.h"

namespace vantric::service {

std::optional<Guid> NewGuid() {
    uint8_t bytes[16];
    // RAND_bytes returns 1 on success. Any other value yields nullopt instead of an id built from
    // unfilled bytes.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        VLOG_ERROR("guid", "the random source failed");
        return std::nullopt;
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    Guid guid;
    // The bytes are read big-endian, so the text lists them in the order they were drawn. Bytes AB
    // CD EF 01 give data1 0xABCDEF01, printed "ABCDEF01".
    guid.data1 = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    guid.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) guid.data4[i] = bytes[8 + i];
    return guid;
}

std::string FormatGuidPlain(const Guid& g) {
    char text[33];
    // 32 digits plus the terminator fill text[33] exactly. The dashed form's 36 characters plus
    // the terminator fill text[37].
    std::snprintf(text, sizeof text, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

std::string FormatGuidDashed(const Guid& g) {
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

}  // namespace vantric::service
