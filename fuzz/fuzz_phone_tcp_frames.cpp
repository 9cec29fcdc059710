// A phone's TCP connection carrying arbitrary bytes: the frames are read as the listener
// reads them ([u32 big-endian n][n bytes], at most one message each) and dispatched with
// their connection, which answers go back on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/phone_dispatch_support.h"
#include "fuzz/stream_of_bytes.h"
#include "service/core/phone/phone_message_ring.h"
#include "service/core/phone/phone_protocol.h"

using namespace vantric;
using namespace vantric::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PhoneDispatcher& dispatcher = FuzzPhoneDispatcher();
    const std::shared_ptr<PhoneStream> stream = StreamOfBytes(data, size);
    PhoneMessageRing ring;
    uint8_t buffer[kPhoneMessageLimit];
    for (;;) {
        uint32_t length = 0;
        const int result = stream->ReadFrame(buffer, sizeof buffer, length);
        if (result != 0) {
            if (result != kStreamReadFailed && result != kStreamTooLong) std::abort();
            break;
        }
        if (length > sizeof buffer) std::abort();
        if (length == 0) continue;
        ring.Push(TransportKind::Tcp, nullptr, buffer, length, stream);
        PhoneRingEntry entry;
        while (ring.Pop(entry)) dispatcher.Dispatch(entry, false);
    }
    return 0;
}
