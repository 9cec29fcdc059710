#include "tests/service/spine/spine_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/support/raw_pipe.h"

namespace vantric::test {
namespace fs = std::filesystem;

namespace {

sockaddr_un UnixAddress(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

std::string ReadAll(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
}

}  // namespace

NotifyListener::NotifyListener(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = UnixAddress(path);
    unlink(path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

NotifyListener::~NotifyListener() { close(fd_); }

bool NotifyListener::WaitFor(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[512];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0 && std::string(buffer, static_cast<size_t>(n)).find(text) != std::string::npos) return true;
    }
}

void PrepareExeFolder(const std::string& folder, const char* channelLibrary) {
    fs::copy_file(SPINE_SERVICE_EXE, folder + "/QuorelService", fs::copy_options::overwrite_existing);
    if (channelLibrary) fs::copy_file(channelLibrary, folder + "/libchannel.so", fs::copy_options::overwrite_existing);
}

ServiceProcess::ServiceProcess(const std::string& exeFolder, const std::string& runtimeDir,
                               const std::string& dataDir, const std::string& notifyPath,
                               const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& extraEnv, const std::string& logPath) {
    phonePort = FreePort();
    std::map<std::string, std::string> env = EnvironmentMap();
    env.erase("DISPLAY");
    env["QUOREL_RUNTIME_DIR"] = runtimeDir;
    env["QUOREL_DATA_DIR"] = dataDir;
    env["QUOREL_BIND_ADDRESS"] = "127.0.0.1";
    env["QUOREL_PORT_PHONE"] = std::to_string(phonePort);
    env["QUOREL_PORT_PHONE_SEND"] = std::to_string(FreePort());
    env["QUOREL_PORT_EMULATOR"] = std::to_string(FreePort());
    env["QUOREL_PORT_SESSION"] = std::to_string(FreePort());
    env["NOTIFY_SOCKET"] = notifyPath;
    for (const auto& [k, v] : extraEnv) env[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<std::string> argText{exeFolder + "/QuorelService"};
    argText.insert(argText.end(), args.begin(), args.end());

    int out[2];
    pipe2(out, O_CLOEXEC);
    const int log = logPath.empty() ? -1 : open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        if (log >= 0) dup2(log, 2);
        std::vector<char*> argv, envp;
        for (auto& a : argText) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    if (log >= 0) close(log);
    outFd_ = out[0];
}

ServiceProcess::~ServiceProcess() {
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
}

void ServiceProcess::Signal(int signal) { kill(pid_, signal); }

int ServiceProcess::Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reaped_ = true;
    output = ReadAll(outFd_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<std::vector<uint8_t>> Request(const std::string& runtimeDir, uint16_t type,
                                            const std::vector<uint8_t>& payload, int timeoutMs,
                                            std::optional<uint32_t> lengthField) {
    return RawPipeRequest(runtimeDir + "/pipe/quorel_pipe_service", type, payload, timeoutMs, lengthField);
}

VerbRun RunVerb(const std::string& verb, const std::string& unitDir, const std::string& dataDir) {
    TempDir runtime;
    const std::string command = "QUOREL_UNIT_DIR='" + unitDir + "' QUOREL_RUNTIME_DIR='" + runtime.path() +
                                "' QUOREL_DATA_DIR='" + dataDir + "' '" + std::string(SPINE_SERVICE_EXE) + "' " + verb +
                                " 2>/dev/null";
    VerbRun run;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, f)) run.output += buffer;
        const int status = pclose(f);
        if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace vantric::test
