/*
 * Starts a private pulseaudio process in a temporary folder and waits until its unix socket
 * answers. The constructor builds the argument and environment lists, creates the folder and its
 * pulse subfolder with mode 0700, optionally gives both to another uid, and forks and execs the
 * server under that uid. It then polls the socket for up to 30 s. Failures are reported with
 * ADD_FAILURE and leave running() false. Pactl runs the pactl command against the socket through
 * the shell, and Stop and the destructor end the process with SIGTERM and reap it.
 */
#include "tests/support/audio/private_pulse_server.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace vantric::test {
namespace {

// Connects, then closes at once; a successful connect shows that the server is listening. snprintf
// cuts a path longer than sun_path.
bool SocketAnswers(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

// Home, runtime, state and config paths all point into the given folder, so the server's files go
// there rather than into the user's own folders.
std::vector<std::string> ServerEnvironment(const std::string& folder) {
    return {"HOME=" + folder,
            "XDG_RUNTIME_DIR=" + folder,
            "PULSE_RUNTIME_PATH=" + folder + "/pulse",
            "PULSE_STATE_PATH=" + folder,
            "XDG_CONFIG_HOME=" + folder + "/config",
            "PATH=/usr/bin:/bin"};
}

}  // namespace

bool PulseAudioInstalled() { return access("/usr/bin/pulseaudio", X_OK) == 0; }

PrivatePulseServer::PrivatePulseServer(PulseServerOptions options) {
    // Where a session's runtime folder has it, so the folder can stand for one.
    const std::string socketFolder = folder_.path() + "/pulse";
    socket_ = socketFolder + "/native";
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disallow-exit",
                                     "--use-pid-file=no",
                                     "--no-cpu-limit",
                                     "--realtime=no",
                                     "--high-priority=no",
                                     "--log-level=error",
                                     "--log-target=stderr",
                                     "-L",
                                     "module-null-sink sink_name=test_sink rate=48000 channels=2",
                                     "-L",
                                     "module-native-protocol-unix socket=" + socket_};
    // Optional modules are appended after the socket module, each as a separate -L pair.
    if (options.playTone) args.insert(args.end(), {"-L", "module-sine sink=test_sink frequency=440"});
    if (options.microphone)
        args.insert(args.end(), {"-L", "module-sine-source source_name=test_microphone rate=48000 frequency=440"});

    std::vector<std::string> env = ServerEnvironment(folder_.path());
    std::vector<char*> argv, envp;
    // The pointers refer into the strings of args and env, which are still alive when the child
    // calls execve.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    for (const std::string& folder : {folder_.path(), socketFolder}) {
        // The result of mkdir is ignored, so an existing folder is accepted, and chmod sets 0700
        // either way.
        mkdir(folder.c_str(), 0700);
        chmod(folder.c_str(), 0700);
        // The uid is used as the group id too.
        if (options.uid && chown(folder.c_str(), *options.uid, *options.uid) != 0) {
            ADD_FAILURE() << "cannot give the server's folder to uid " << *options.uid;
            return;
        }
    }
    pid_ = fork();
    if (pid_ == 0) {
        // Groups are dropped first and setuid comes last, since after setuid the child can no
        // longer change its groups or gid. Exit code 126 marks a failure in this step, 127 a
        // failed execve.
        if (options.uid && (setgroups(0, nullptr) != 0 || setgid(*options.uid) != 0 || setuid(*options.uid) != 0))
            _exit(126);
        execve("/usr/bin/pulseaudio", argv.data(), envp.data());
        _exit(127);
    }
    if (pid_ < 0) {
        ADD_FAILURE() << "fork failed";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // A server that exits during start is reaped here and pid_ is cleared, so Stop will not
        // signal it.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            ADD_FAILURE() << "pulseaudio ended at start";
            return;
        }
        if (SocketAnswers(socket_)) {
            running_ = true;
            break;
        }
        // Polls every 50 ms, so about 600 tries fit in the 30 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!running_) {
        ADD_FAILURE() << "pulseaudio did not open its socket within 30 s";
        // Ends and reaps a server that never opened its socket.
        Stop();
        return;
    }
    // The sine source is the default microphone; without it the server falls back to the
    // sink's monitor.
    if (options.microphone) Pactl({"set-default-source", "test_microphone"});
    // The null sink becomes the default sink.
    Pactl({"set-default-sink", "test_sink"});
}

PrivatePulseServer::~PrivatePulseServer() { Stop(); }

void PrivatePulseServer::Stop() {
    running_ = false;
    // pid_ is -1 before a fork, after a failed start and after a Stop, so a second Stop does
    // nothing.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Blocks until the server exits after SIGTERM.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

platform::PulseServer PrivatePulseServer::server() const {
    platform::PulseServer s;
    // The address is the socket path with a "unix:" prefix, the same form Pactl passes in
    // PULSE_SERVER.
    s.address = "unix:" + socket_;
    return s;
}

std::optional<std::string> PrivatePulseServer::Pactl(const std::vector<std::string>& args) const {
    std::string command = "PULSE_SERVER=unix:" + socket_ + " pactl";
    // Each argument is wrapped in single quotes for the shell, and stderr is discarded.
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return std::nullopt;
    std::string text;
    std::array<char, 512> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), out)) > 0) text.append(chunk.data(), n);
    // A nonzero exit status gives nullopt even when output was read.
    return pclose(out) == 0 ? std::optional(text) : std::nullopt;
}

}  // namespace vantric::test
