// Running the built QuorelService as a child with its own folders, ports and a status
// socket, and talking to its pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/program_process.h"

namespace vantric::test {

// A datagram socket that receives the service's status notices.
class NotifyListener {
public:
    explicit NotifyListener(const std::string& path);
    ~NotifyListener();
    // Waits for a notice that contains `text`; false after the time-out.
    bool WaitFor(const std::string& text, int timeoutMs);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

// The bare service, as systemd starts it: no display, its status to a notify socket, its
// own folders and loopback ports.
class ServiceProcess {
public:
    // exeFolder holds QuorelService (copied) and whatever libraries the test put there.
    // extraEnv is set as given (an empty value too). With logPath, the service's log (its
    // standard error) is written to that file. Killed when it still runs at the end.
    ServiceProcess(const std::string& exeFolder, const std::string& runtimeDir, const std::string& dataDir,
                   const std::string& notifyPath, const std::vector<std::string>& args = {},
                   const std::map<std::string, std::string>& extraEnv = {}, const std::string& logPath = {});
    pid_t pid() const { return process_.pid(); }
    void Signal(int signal) { process_.Kill(signal); }
    // Exit code, or 128 + signal; -1 when it did not end within the time-out.
    int Wait(int timeoutMs) { return process_.WaitForExit(std::chrono::milliseconds(timeoutMs)); }
    const uint16_t phonePort;

private:
    ProgramProcess process_;
};

// Copies the built service (and optionally a library as libchannel.so) into a folder.
void PrepareExeFolder(const std::string& folder, const char* channelLibrary);

// One request to the pipe served in runtimeDir; the reply, or nullopt when none came within
// the time-out (a request the service does not answer).
std::optional<std::vector<uint8_t>> Request(const std::string& runtimeDir, uint16_t type,
                                            const std::vector<uint8_t>& payload, int timeoutMs = 2000,
                                            std::optional<uint32_t> lengthField = std::nullopt);

struct VerbRun {
    std::string output;  // standard output
    int exitCode = -1;
};
// Runs `QuorelService <verb>` with a unit folder and a data folder.
VerbRun RunVerb(const std::string& verb, const std::string& unitDir, const std::string& dataDir);

}  // namespace vantric::test
