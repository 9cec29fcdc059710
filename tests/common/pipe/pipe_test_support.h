// Shared by the pipe tests: a scripted server that runs in a child process, and helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vantric::test {

// Message types the scripted server understands.
enum ScriptedType : uint16_t {
    kEcho = 1,        // reply: [u32 length field][payload]
    kNoReply = 2,     // no reply
    kEmptyReply = 3,  // an empty reply message
    kLog = 4,         // reply: [u32 count] then per earlier message [u32 length][u8 first byte][u16 type]
    kWho = 5,         // reply: [u32 server pid][u32 peer pid][u32 peer uid]
    kSockets = 6,     // reply: [u32 open sockets of the server process]
    kBig = 7,         // reply: 81 bytes
};

struct LoggedMessage {
    uint32_t length = 0;
    uint8_t firstByte = 0;
    uint16_t type = 0;
};

// Starts the scripted server on `pipeName` in a child process and waits until it accepts.
// Extra arguments: "allow=<uid>".
std::unique_ptr<ChildProcess> StartScriptedServer(const std::string& pipeName,
                                                  const std::vector<std::string>& extra = {});
// Waits until something accepts on pipeName.
bool WaitForServer(const std::string& pipeName);

std::vector<LoggedMessage> ParseLog(const uint8_t* reply, uint32_t length);

}  // namespace vantric::test
