// The viewing PC's real Vantric for the end-to-end tests and the benchmark: started silent
// (no main window over the viewer's) on a display of its own, with the service of this
// process's runtime folder, and asked over its pipe to connect to a LAN host on this
// machine, as the UI program asks.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/program_process.h"

namespace vantric::test {

class ViewingVantric {
public:
    // hostPhonePort: where its viewer says hello to the host; more: further environment
    // (SDL's sound driver, for one).
    ViewingVantric(const std::string& display, uint16_t hostPhonePort, std::map<std::string, std::string> more = {});

    // True once its start-up requests are done.
    bool WaitUntilStarted(std::chrono::milliseconds timeout);
    // AppMsg ConnectToHost for the host at 127.0.0.1: its reply code, or nullopt when none came.
    std::optional<uint32_t> ConnectToLocalHost();
    // Runs "Vantric qa": its exit code and then this Vantric's, -1 for one that did not end.
    std::pair<int, int> QuitAll(std::chrono::milliseconds timeout);

    ProgramProcess& process() { return *process_; }
    std::string Log() const { return process_->Log(); }
    const std::string& folder() const { return home_.path(); }

private:
    TempDir home_;
    std::map<std::string, std::string> env_;
    std::optional<ProgramProcess> process_;
};

}  // namespace vantric::test
