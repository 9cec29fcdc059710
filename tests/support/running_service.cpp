/*
 * Runs the built service as a child process in a private temporary root, with fresh loopback ports
 * and optional stored settings, and talks to it through its pipe and its phone port. The
 * constructor stores the settings, builds the environment and the program folder, and launches the
 * service. WaitUntilReady polls the service's pipe and the helper's pipe. The destructor stops the
 * service and then ends its capture and player helpers, which it finds by scanning /proc for
 * processes whose environment carries this service's runtime folder.
 */
#include "tests/support/running_service.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/runtime_config.h"
#include "common/settings/settings_store.h"
#include "platform/net/ipv4.h"
#include "platform/store/store.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/raw_pipe.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Processes of `program` whose environment names this runtime folder: the helpers this
// test's service started.
std::vector<pid_t> HelpersOf(const std::string& runtimeDir, const char* program) {
    std::vector<pid_t> found;
    const std::string marker = "QUOREL_RUNTIME_DIR=" + runtimeDir;
    // Entries that cannot be read are skipped. A process whose exe link or environ this test may
    // not read therefore gives an empty name or no variables, and is not matched.
    for (const auto& entry : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
        const std::string name = entry.path().filename();
        // Only the all-digit folders are processes. Names such as "self" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        // Matched by the executable's file name, so the same program started from any folder
        // counts.
        if (fs::read_symlink(entry.path() / "exe", error).filename() != program) continue;
        std::ifstream environment(entry.path() / "environ");
        std::string variable;
        // environ holds NUL-separated NAME=value entries. The marker must equal a whole entry, so
        // a runtime folder that is a prefix of another one does not match.
        while (std::getline(environment, variable, '\0')) {
            if (variable == marker) {
                found.push_back(static_cast<pid_t>(std::stoi(name)));
                break;
            }
        }
    }
    return found;
}

}  // namespace

std::string MakeProgramFolder(const std::string& root) {
    const fs::path built = fs::path(QUOREL_SERVICE_EXE).parent_path();
    const fs::path folder = fs::path(root) / "bin";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(built)) {
        const std::string name = entry.path().filename();
        // Only the three programs and the shared libraries go into the folder.
        const bool wanted = name == "QuorelService" || name == "QuorelCapture" || name == "QuorelPlayer" ||
                            (name.starts_with("lib") && name.ends_with(".so"));
        if (!wanted) continue;
        std::error_code error;
        // A hard link shares the file without copying it. When the link cannot be made (for
        // example across file systems) the file is copied instead, and a failed copy throws.
        fs::create_hard_link(entry.path(), folder / name, error);
        if (error) fs::copy_file(entry.path(), folder / name, fs::copy_options::overwrite_existing);
    }
    return folder.string();
}

ServiceSetup DesktopAppServiceSetup(const std::string& dataDir) {
    ServiceSetup setup;
    // Uses this test process's runtime folder, so the desktop app's pipes in the test reach this
    // service.
    setup.runtimeDir = RuntimeConfig::Get().runtimeDir;
    setup.environment["QUOREL_DATA_DIR"] = dataDir;
    return setup;
}

ServiceSetup LoopbackHostSetup(ConnectivityMode mode, const std::string& password) {
    ServiceSetup setup;
    // Runs on the default record inside the constructor, before the service starts. The password
    // is cut to one byte less than szPsw.
    setup.settings = [mode, password](SettingsRecord& s) {
        s.core.bAutoStartup = 1;
        s.core.Connectivity = mode;
        if (!password.empty()) std::strncpy(s.core.szPsw, password.c_str(), sizeof s.core.szPsw - 1);
    };
    setup.environment.emplace("QUOREL_RTC_LOOPBACK", "1");
    return setup;
}

// runtimeDir_ is built from root_, which is declared before it and so already exists here.
RunningService::RunningService(ServiceSetup setup)
    : runtimeDir_(setup.runtimeDir.empty() ? root_.path() + "/run" : setup.runtimeDir) {
    fs::create_directories(runtimeDir_);
    fs::create_directories(root_.path() + "/data");
    // A helper of another user starts from the program folder inside.
    fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    // Settings go into the data folder's store before launch. A failure to store them is reported,
    // but the service starts anyway.
    if (setup.settings) {
        SettingsRecord record;
        InitSettingsRecord(record);
        setup.settings(record);
        platform::Store store;
        if (platform::Store::Open(root_.path() + "/data/registry.db", store) != 0 || SaveSettings(record, store) != 1)
            ADD_FAILURE() << "the service's settings were not stored";
    }
    const std::string display = SharedXvfbDisplay();
    // Every port comes from FreePort, so services of tests running side by side do not collide.
    phonePort_ = FreePort();

    std::map<std::string, std::string> env;
    // An empty value removes NOTIFY_SOCKET, so the service does not inherit the test's value.
    env["NOTIFY_SOCKET"] = "";
    env["DISPLAY"] = display;
    env["QUOREL_RUNTIME_DIR"] = runtimeDir_;
    env["QUOREL_DATA_DIR"] = root_.path() + "/data";
    env["QUOREL_BIND_ADDRESS"] = "127.0.0.1";
    env["QUOREL_PORT_PHONE"] = std::to_string(phonePort_);
    // The setup's environment is applied after these defaults, so a test may replace or remove any
    // of them.
    for (const char* name : {"QUOREL_PORT_PHONE_SEND", "QUOREL_PORT_EMULATOR", "QUOREL_PORT_SESSION",
                             "QUOREL_PORT_PROCESS_MANAGER", "QUOREL_PORT_DSU"})
        env[name] = std::to_string(FreePort());
    // An empty value removes the variable.
    for (const auto& [key, value] : setup.environment) env[key] = value;
    // Without a given folder, each service gets a folder of its own under its root.
    const std::string folder = setup.programFolder.empty() ? MakeProgramFolder(root_.path()) : setup.programFolder;
    process_ = std::make_unique<ProgramProcess>(folder + "/QuorelService", std::vector<std::string>{}, env);
}

RunningService::~RunningService() {
    // The service goes first, so its watchdog cannot start helpers again while they are being
    // ended. Stop waits up to 10 s before it kills.
    process_->Stop(std::chrono::seconds(10));
    StopHelpers();
}

void RunningService::StopHelpers() {
    std::vector<pid_t> helpers = HelpersOf(runtimeDir_, "QuorelCapture");
    for (pid_t projector : HelpersOf(runtimeDir_, "QuorelPlayer")) helpers.push_back(projector);
    // All helpers get SIGTERM at once and then share one 5 s deadline. Each wait takes what is
    // left, never below zero, and a helper still running after its wait gets SIGKILL. Example: if
    // the first helper takes 4 s, the rest have 1 s between them.
    for (pid_t pid : helpers) kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (pid_t pid : helpers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!WaitUntil([&] { return ProcessEnded(pid); }, std::max(left, std::chrono::milliseconds(0))))
            kill(pid, SIGKILL);
    }
}

std::vector<pid_t> RunningService::Helpers() const { return HelpersOf(runtimeDir_, "QuorelCapture"); }

std::vector<pid_t> RunningService::Projectors() const { return HelpersOf(runtimeDir_, "QuorelPlayer"); }

void RunningService::Signal(int signal) { process_->Kill(signal); }

bool RunningService::PipeAnswers(const std::string& path) {
    // Connecting is enough; nothing is sent.
    const int fd = ConnectRawPipe(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool RunningService::WaitUntilReady(std::chrono::milliseconds timeout, const std::string& helperRuntimeDir) {
    // The helper may serve in a different runtime folder from the service's.
    const std::string helperPipe =
        (helperRuntimeDir.empty() ? runtimeDir_ : helperRuntimeDir) + "/pipe/quorel_pipe_cap_server";
    bool ended = false;
    const bool ready = WaitUntil(
        [&] {
            // ended records whether the service had exited at the last check. A service that died
            // therefore counts as not ready, even though the wait stopped.
            ended = !process_->Running();
            return ended || (PipeAnswers(runtimeDir_ + "/pipe/quorel_pipe_service") && PipeAnswers(helperPipe));
        },
        timeout);
    return ready && !ended;
}

std::optional<std::vector<uint8_t>> RunningService::Request(uint16_t type, std::span<const uint8_t> payload,
                                                            int timeoutMs) {
    // Each request opens and closes its own connection through the raw client.
    return RawPipeRequest(runtimeDir_ + "/pipe/quorel_pipe_service", type, payload, timeoutMs);
}

bool RunningService::SendPhoneDatagram(std::span<const uint8_t> datagram) {
    // Opens a new socket for each datagram. The result is true only when the socket opened, the
    // address was made and the send succeeded.
    const platform::SocketResult phone = platform::OpenUdpSocket("", 0);
    platform::Ipv4Address to{};
    return phone.error == 0 && platform::MakeIpv4Address("127.0.0.1", phonePort_, to) &&
           platform::SendDatagram(phone.socket.fd(), datagram.data(), datagram.size(), to) == 0;
}

}  // namespace vantric::test
