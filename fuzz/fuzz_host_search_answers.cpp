// The host search's readers of answers from the LAN against arbitrary bytes: no crash, and
// whatever is accepted stays within what the answer's one-byte count and fixed fields allow.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/viewer/lan_host_sweep.h"
#include "common/peer/discovery_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric;
    const std::span<const uint8_t> bytes(data, size);
    for (const auto& info : {ParseHostInfo(bytes), ParseHostInfoAnswer(bytes)}) {
        if (!info) continue;
        if (info->hostName.size() * 2 > 255 || info->hardwareId.size() > 32) __builtin_trap();
    }
    if (const auto record = viewer::ReadHostAnswer(bytes, 0x0100007F)) {
        if (record->name.size() * 2 > 255 || record->hostId.size() > 32 || record->ipv4 != 0x0100007F) __builtin_trap();
    }
    return 0;
}
