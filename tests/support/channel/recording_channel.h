// A stand-in for libchannel.so that connects nothing: a calling peer opens or fails when
// the test says so, every message sent on an open peer is recorded, and the test hands in
// the host's messages as if they had come over the data channel. The test reaches these
// controls through the loaded library (RecordingChannel in tests/app/viewer).
#pragma once

#include <cstdint>

extern "C" {

// Forgets the recorded messages (the peers stay).
typedef void (*RecordingChannelResetProc)(void);
// Calling peers created so far.
typedef uint32_t (*RecordingChannelPeerCountProc)(void);
// Opens the newest peer (state 1), or reports it gone without ever opening (state 3).
typedef int (*RecordingChannelSettleProc)(int open);
// Hands one host message to the newest open peer's data callback; 0 when delivered.
typedef int (*RecordingChannelDeliverProc)(const uint8_t* bytes, uint32_t length);
// The number of messages sent on open peers, and a copy of the i-th (its length).
typedef uint32_t (*RecordingChannelSentCountProc)(void);
typedef uint32_t (*RecordingChannelSentProc)(uint32_t index, uint8_t* out, uint32_t capacity);
}
