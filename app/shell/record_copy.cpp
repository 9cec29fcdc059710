#include "app/shell/record_copy.h"

#include <algorithm>
#include <cstring>

#include "base/utf16.h"

namespace vantric::app {

void ApplyRecordPayload(std::vector<uint8_t>& copy, std::span<const uint8_t> payload) {
    if (payload.empty()) return;
    if (payload.size() > copy.size()) {
        std::fill(copy.begin(), copy.end(), 0);
        return;
    }
    std::copy(payload.begin(), payload.end(), copy.begin());
}

AccountFields ReadAccountFields(std::span<const uint8_t> record) {
    constexpr size_t kName = 4, kNameBytes = 128, kEmail = 132, kEmailBytes = 320, kVerified = 452;
    AccountFields fields;
    if (record.size() < kAccountRecordSize) return fields;
    const auto text = [&](size_t at, size_t size) {
        return std::string(FieldText(reinterpret_cast<const char*>(record.data() + at), size));
    };
    fields.name = text(kName, kNameBytes);
    fields.email = text(kEmail, kEmailBytes);
    uint32_t verified = 0;
    std::memcpy(&verified, record.data() + kVerified, sizeof verified);
    fields.emailVerified = verified != 0;
    return fields;
}

}  // namespace vantric::app
