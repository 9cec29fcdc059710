// The process manager's commands over a real loopback connection: each input is what one
// phone sends before it hangs up. There is no desktop session, so listings fail and no
// process is ended; the commands and their fields are read all the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/log.h"
#include "fuzz/loopback_phone.h"
#include "service/core/processes/process_manager.h"

using namespace vantric;
using namespace vantric::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ProcessManager& manager = *[] {
        SetLogLevel(LogLevel::Off);
        ProcessManagerConfig config;
        config.bindAddress = "127.0.0.1";
        config.port = 0;
        config.sessionUid = [] { return std::optional<uid_t>(); };
        config.isKnownPhone = [](uint32_t) { return true; };
        config.applicationFolders = {};
        return new ProcessManager(config);
    }();
    if (!manager.Start()) std::abort();
    SendAsPhone(manager.Port(), data, size);
    return 0;
}
