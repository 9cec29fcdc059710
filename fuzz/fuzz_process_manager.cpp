// The process manager's command loop: each input is what one client sends before it hangs
// up. There is no desktop session, so listings fail and no process is ended; the commands
// and their fields are read all the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "fuzz/bytes_command_stream.h"
#include "service/core/processes/process_commands.h"

using namespace vantric;
using namespace vantric::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogLevel(LogLevel::Off);
    ProcessList list(std::vector<std::string>{});
    BytesCommandStream client(data, size);
    ServeProcessCommands(client, list, [] { return std::optional<uid_t>(); });
    return 0;
}
