// A phone's file session: each input is a stream of messages as the session receives them
// ([u8 n][n bytes], one receive each), handled by the file commands (listings, downloads,
// delete, rename, display names, typed text and keys) with their wire paths. No desktop
// user: every file action is refused after its message was read.
#include <cstddef>
#include <cstdint>

#include "fuzz/session_support.h"
#include "fuzz/stream_of_bytes.h"
#include "service/core/files/phone_file_commands.h"
#include "service/core/phone/stream_network.h"

using namespace vantric;
using namespace vantric::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TouchingSinks& sinks = SessionSinks();
    NoUserFilesHost host;
    PhoneStreamNetwork answers(StreamOfBytes(nullptr, 0), TransportKind::Tcp);
    PhoneFileCommands commands(answers, sinks, host, "/proc/self/mounts");
    ForEachMessage(data, size, [&](std::span<const uint8_t> message) { return commands.Handle(message); });
    return 0;
}
