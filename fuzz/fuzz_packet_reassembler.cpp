// Feeds a stream of packets, each prefixed by a one-byte length, to one reassembler.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/media/packet_reassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantric::PacketReassembler reassembler;
    size_t at = 0;
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at) length = size - at;
        const uint8_t* unit = nullptr;
        size_t unitLength = 0;
        if (reassembler.Push(data + at, length, unit, unitLength) == 0 && unitLength) {
            volatile uint8_t sink = unit[0] ^ unit[unitLength - 1];
            (void)sink;
        }
        at += length;
    }
    return 0;
}
