// The messages of one connected peer on their way from the library's data callback to the
// link's reader thread: a ring of 8 slots of 16384 bytes and an event that wakes the reader.
// Shared by the library's peer (until it is freed) and the reader thread (until it ends).
#pragma once

#include <cstdint>

#include "common/pipe/message_queue.h"
#include "platform/sync/event.h"

namespace vantric::viewer {

struct PeerInbox {
    MessageQueue queue{8, 16384};
    platform::Event arrived{false, false};

    void Push(const uint8_t* bytes, uint32_t length) {
        queue.Push(bytes, length);
        arrived.Set();
    }
};

}  // namespace vantric::viewer
