#include "tools/drvcheck/command_runner.h"

#include <cstdio>
#include <cstring>

#include "platform/process/spawn.h"

extern char** environ;

namespace vantric::drvcheck {

int RunCommand(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    platform::SpawnOptions options;
    options.path = argv.front();
    options.arguments.assign(argv.begin() + 1, argv.end());
    for (char** entry = environ; *entry; ++entry) options.environment.emplace_back(*entry);
    int error = 0;
    platform::ProcessHandle child = platform::Spawn(options, &error);
    if (!child.valid()) {
        std::fprintf(stderr, "cannot start %s: %s\n", options.path.c_str(), std::strerror(error));
        return -1;
    }
    child.Wait(-1);
    return child.ExitCode().value_or(-1);
}

}  // namespace vantric::drvcheck
