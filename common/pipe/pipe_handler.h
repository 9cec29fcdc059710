// The process-wide handler that the pipe server calls for every message it reads.
#pragma once

#include <cstdint>

#include "platform/ipc/message_socket.h"

namespace vantric {

struct PipeRequestContext {
    platform::PeerCredentials peer;  // the sending process, as the kernel saw it connect
    // A reply length of 0 means "no reply". Set this to answer with an empty message
    // instead, which the requester reads as a reply of 0 bytes.
    bool emptyReply = false;
    // The client's connection: a number no other connection to this process had.
    uint64_t connection = 0;
};

// Called on the worker thread of the sending client with the message, a zeroed reply
// buffer of MaxPipeMessageSize() bytes and a reply length preset to 0. Handlers of
// different clients run concurrently.
// A handler writes only within the reply length it sets (or within the first 4096 bytes):
// the worker clears just that much again before the next message, not the whole buffer.
using PipeMessageHandler = void (*)(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                                    PipeRequestContext& context);

// While no handler is set, messages are read and dropped.
void SetPipeMessageHandler(PipeMessageHandler handler);
PipeMessageHandler GetPipeMessageHandler();

}  // namespace vantric
