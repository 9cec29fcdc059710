// The media player's messages from a phone (the payload of PlayMedia): the address to open,
// and a seek's percent turned into a target within the duration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "projector/player/player_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric::projector;
    if (size == 0) return 0;
    const std::span<const uint8_t> payload(data + 1, size - 1);
    switch (static_cast<PlayerMsg>(data[0])) {
        case PlayerMsg::Open:
            // At most 260 UTF-16 characters, each at most 3 bytes of UTF-8.
            if (const std::optional<std::string> url = ParseOpenUrl(payload);
                url && (url->empty() || url->size() > 260 * 3))
                std::abort();
            break;
        case PlayerMsg::Seek:
            if (const std::optional<uint32_t> percent = ParseSeekPercent(payload)) {
                const int64_t duration = 600'000'000;
                const int64_t target = SeekTarget(duration, *percent, 1'000'000);
                if (*percent <= 100 && (target < 1'000'000 || target > duration + 1'000'000)) std::abort();
            }
            break;
        default: break;
    }
    return 0;
}
