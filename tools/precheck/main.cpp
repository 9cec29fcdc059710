// QuorelPrecheck: prepares this machine for the service (drivers, service unit, camera
// module, firewall rules) before the desktop app talks to it.
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/runtime_config.h"
#include "platform/process/exe_path.h"
#include "platform/session/session_provider.h"
#include "tools/precheck/precheck.h"

int main(int argc, char** argv) {
    using namespace vantric;
    const RuntimeConfig config = RuntimeConfig::FromEnvironment();
    precheck::PrecheckContext context;
    context.exePath = platform::ExePath();
    context.storePath = config.StorePath();
    context.unitDir = config.unitDir;
    // Root gets a unit of the system manager; any other user gets a user unit.
    context.systemUnit = geteuid() == 0;
    context.ports = config.ports;
    context.run = [](const std::vector<std::string>& command, const platform::RunOptions& options) {
        // Flushing before each child keeps this program's buffered lines ahead of anything the
        // child writes to the same standard output.
        std::fflush(stdout);
        return platform::RunCommand(command, options);
    };
    context.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    // Takes an active or online session; with none, drvcheck64 gets no display variables.
    context.sessionDisplay = [] {
        const auto session = platform::ChooseSession(platform::MakeSessionProvider()->List(),
                                                     {platform::SessionState::Active, platform::SessionState::Online});
        return session ? platform::SessionDisplayEnvironment(*session) : std::vector<std::string>{};
    };
    const int code = precheck::RunPrecheck(std::vector<std::string>(argv + 1, argv + argc), context);
    std::fflush(stdout);
    return code;
}
