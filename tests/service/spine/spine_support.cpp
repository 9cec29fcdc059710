/*
 * Runs the built service as a child process for the tests and watches it. NotifyListener binds a
 * datagram socket at a path and matches the service's status notices, so it must exist before the
 * service starts. ServiceProcess builds the environment for the child: no DISPLAY, test folders,
 * that listener's path and fresh loopback ports. Request sends one message to the pipe under the
 * runtime folder. RunVerb runs the executable with a verb through a shell, keeping its standard
 * output and exit code.
 */
#include "tests/service/spine/spine_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "tests/support/raw_pipe.h"

namespace vantric::test {
namespace fs = std::filesystem;

namespace {

sockaddr_un UnixAddress(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes into the zeroed address keeps the last byte zero, so a path
    // too long for sun_path is cut short but stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

}  // namespace

NotifyListener::NotifyListener(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = UnixAddress(path);
    // A socket file left at the path by an earlier listener would make bind fail with the address
    // in use.
    unlink(path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

NotifyListener::~NotifyListener() { close(fd_); }

bool NotifyListener::WaitFor(const std::string& text, int timeoutMs) {
    // The deadline is fixed once, so notices that do not match never stretch the total wait; each
    // poll gets only the time left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        // Zero (time-out) and -1 (error) both end the wait as false.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[512];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        // The match is a substring search, so "READY=1" is found inside a datagram that carries
        // several lines. A notice that does not match is read and dropped, and a later call cannot
        // see it.
        if (n > 0 && std::string(buffer, static_cast<size_t>(n)).find(text) != std::string::npos) return true;
    }
}

void PrepareExeFolder(const std::string& folder, const char* channelLibrary) {
    fs::copy_file(SPINE_SERVICE_EXE, folder + "/QuorelService", fs::copy_options::overwrite_existing);
    if (channelLibrary) fs::copy_file(channelLibrary, folder + "/libchannel.so", fs::copy_options::overwrite_existing);
}

namespace {

WholeEnvironment ServiceEnvironment(const std::string& runtimeDir, const std::string& dataDir,
                                    const std::string& notifyPath, uint16_t phonePort,
                                    const std::map<std::string, std::string>& extraEnv) {
    // DISPLAY is dropped so the child runs without a display.
    WholeEnvironment env{EnvironmentMap()};
    env.variables.erase("DISPLAY");
    env.variables["QUOREL_RUNTIME_DIR"] = runtimeDir;
    env.variables["QUOREL_DATA_DIR"] = dataDir;
    env.variables["QUOREL_BIND_ADDRESS"] = "127.0.0.1";
    env.variables["QUOREL_PORT_PHONE"] = std::to_string(phonePort);
    // Each of these ports is a new FreePort. The phone port comes from the caller so that the test
    // can read it back.
    env.variables["QUOREL_PORT_PHONE_SEND"] = std::to_string(FreePort());
    env.variables["QUOREL_PORT_EMULATOR"] = std::to_string(FreePort());
    env.variables["QUOREL_PORT_SESSION"] = std::to_string(FreePort());
    env.variables["NOTIFY_SOCKET"] = notifyPath;
    // Extra variables are applied last and replace the defaults, for example QUOREL_PORT_PHONE.
    for (const auto& [name, value] : extraEnv) env.variables[name] = value;
    return env;
}

}  // namespace

// phonePort is declared before process_, so it is set before it is passed into the child's
// environment.
ServiceProcess::ServiceProcess(const std::string& exeFolder, const std::string& runtimeDir, const std::string& dataDir,
                               const std::string& notifyPath, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& extraEnv, const std::string& logPath)
    : phonePort(FreePort()),
      process_(ServiceEnvironment(runtimeDir, dataDir, notifyPath, phonePort, extraEnv), exeFolder + "/QuorelService",
               args, logPath) {}

std::optional<std::vector<uint8_t>> Request(const std::string& runtimeDir, uint16_t type,
                                            const std::vector<uint8_t>& payload, int timeoutMs,
                                            std::optional<uint32_t> lengthField) {
    return RawPipeRequest(runtimeDir + "/pipe/quorel_pipe_service", type, payload, timeoutMs, lengthField);
}

VerbRun RunVerb(const std::string& verb, const std::string& unitDir, const std::string& dataDir) {
    TempDir runtime;
    // Each value is single-quoted for the shell. Standard error goes to /dev/null, so output holds
    // standard output alone.
    const std::string command = "QUOREL_UNIT_DIR='" + unitDir + "' QUOREL_RUNTIME_DIR='" + runtime.path() +
                                "' QUOREL_DATA_DIR='" + dataDir + "' '" + std::string(SPINE_SERVICE_EXE) + "' " + verb +
                                " 2>/dev/null";
    VerbRun run;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, f)) run.output += buffer;
        const int status = pclose(f);
        // exitCode stays -1 when popen or pclose fails or when the child ended by a signal.
        if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace vantric::test
