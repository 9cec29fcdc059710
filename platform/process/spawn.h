// Starting a program with an exact argument vector and environment (never a shell), in a
// session of its own, with only the standard descriptors inherited, optionally as another
// user (only when this process runs as root).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/process/process_handle.h"

namespace vantric::platform {

struct SpawnOptions {
    std::string path{};                      // absolute path of the program
    std::vector<std::string> arguments{};    // argv[1...]; argv[0] is the path
    std::vector<std::string> environment{};  // "NAME=value" entries, the whole environment
    std::string workingDirectory{};          // empty: "/"
    // The user the program runs as; nullopt runs it as this process's user.
    std::optional<uid_t> uid{};
    gid_t gid = 0;
    // Becomes the program's standard output; -1 keeps this process's.
    int stdoutFd = -1;
};

// The started child, or an invalid handle with `error` (an errno value) set.
ProcessHandle Spawn(const SpawnOptions& options, int* error = nullptr);

}  // namespace vantric::platform
