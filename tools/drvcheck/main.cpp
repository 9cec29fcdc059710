// drvcheck64: verifies and installs what the service's virtual devices need. Its log goes
// to standard output, which the checker reads.
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/log_stream.h"
#include "tools/drvcheck/command_runner.h"
#include "tools/drvcheck/driver_tool.h"
#include "tools/drvcheck/linux_device_layer.h"

int main(int argc, char** argv) {
    using namespace vantric::drvcheck;
    vantric::UseLogStream(stdout);
    const std::vector<std::string> args(argv + 1, argv + argc);
    LinuxDeviceLayer layer("", RunCommand);
    const int code = RunDriverTool(args, layer);
    std::fflush(stdout);
    return code;
}
