// The built QuorelService as a child process with its own folders and loopback ports, on
// the test's Xvfb display, started from a program folder of its own (hard links to the
// built programs and libraries) so that its helper watchdog starts and keeps a QuorelCapture
// no other test's service takes for its own. Phone datagrams go to its phone port; requests
// to its pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/settings/settings_record.h"
#include "tests/support/child_process.h"
#include "tests/support/program_process.h"

namespace vantric::test {

struct ServiceSetup {
    // The service's runtime folder; empty: a private one. A test that serves pipes of the
    // desktop app passes its own.
    std::string runtimeDir;
    // Changes to the default settings, stored before the service starts.
    std::function<void(SettingsRecord&)> settings;
    // More environment of the service; an empty value removes the variable.
    std::map<std::string, std::string> environment;
    // The folder of the programs, made with MakeProgramFolder; empty: a folder of this
    // service's own.
    std::string programFolder;
};

// The service, its helper and the libraries beside them in <root>/bin; that folder.
std::string MakeProgramFolder(const std::string& root);

// A host for viewers on this machine: phone-port traffic taken without the desktop app
// (autostart on), ICE over loopback, sign-in by `mode` with `password` stored (empty: the
// default one).
ServiceSetup LoopbackHostSetup(ConnectivityMode mode, const std::string& password = {});

// A service in this test process's runtime folder, where the desktop app's pipes of the test
// find it, with its store in `dataDir`.
ServiceSetup DesktopAppServiceSetup(const std::string& dataDir);

class RunningService {
public:
    explicit RunningService(ServiceSetup setup = {});
    // Stops the service (SIGTERM) and the helpers and projectors it started.
    ~RunningService();
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    // True once the service's pipe and the helper's pipe both accept connections. The
    // helper serves in helperRuntimeDir (empty: the service's folder).
    bool WaitUntilReady(std::chrono::milliseconds timeout, const std::string& helperRuntimeDir = {});
    // The capture helpers this service started.
    std::vector<pid_t> Helpers() const;
    // The projectors this service started.
    std::vector<pid_t> Projectors() const;
    // Sends a signal to the service process.
    void Signal(int signal);
    // One request on the service's pipe; the reply, or nullopt when none came.
    std::optional<std::vector<uint8_t>> Request(uint16_t type, std::span<const uint8_t> payload = {},
                                                int timeoutMs = 2000);
    // One datagram to the phone port, as a phone on this machine sends it.
    bool SendPhoneDatagram(std::span<const uint8_t> datagram);

    uint16_t phonePort() const { return phonePort_; }
    pid_t pid() const { return process_->pid(); }

private:
    bool PipeAnswers(const std::string& path);
    void StopHelpers();

    TempDir root_;
    std::string runtimeDir_;
    uint16_t phonePort_ = 0;
    std::unique_ptr<ProgramProcess> process_;
};

}  // namespace vantric::test
