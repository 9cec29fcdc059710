#include "app/shell/record_copy.h"

#include <algorithm>

namespace vantric::app {

void ApplyRecordPayload(std::vector<uint8_t>& copy, std::span<const uint8_t> payload) {
    if (payload.empty()) return;
    if (payload.size() > copy.size()) {
        std::fill(copy.begin(), copy.end(), 0);
        return;
    }
    std::copy(payload.begin(), payload.end(), copy.begin());
}

}  // namespace vantric::app
