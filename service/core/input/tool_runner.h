// Runs a tool from the service's folder with an argument vector (never through a shell)
// and waits for it to end.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vantric::service {

// The tool's exit code; -1 when it cannot be started, ended by a signal or outlived the
// time-out (it is then killed). `environment` ("NAME=value") replaces or adds to the
// service's own environment for the tool.
int RunToolAndWait(const std::string& path, const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                   const std::vector<std::string>& environment = {});

}  // namespace vantric::service
