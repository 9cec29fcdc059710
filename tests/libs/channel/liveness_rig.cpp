/*
 * Starts two peer processes of this same executable and gives each a Unix socket pair as its stdin
 * and stdout. One reader thread per side forwards "signal" lines to the other side and records
 * every other line with its arrival time for WaitFor and Said. When asked, the constructor starts
 * a sleeping holder in a new user and network namespace, and nsenter puts the peers and the nft
 * and tc commands into it, so packet rules touch only them. The expected order is to construct,
 * optionally Shape, then Start, then WaitFor, Kill, Stop or DropAllPackets. The destructor kills
 * what remains and joins the readers.
 */
#include "liveness_rig.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/sync/named_thread.h"

extern char** environ;

namespace vantric::channel::test {
namespace {

// Two processes share a network namespace exactly when these link targets are equal; a process
// that is gone gives an empty string.
std::string NetworkNamespaceOf(pid_t pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error).string();
}

// Retries on EINTR. A signal death returns 128 plus the signal number (SIGKILL gives 137), and
// other waitpid errors give -1.
int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

LivenessRig::LivenessRig(Options options) : options_(std::move(options)) {
    std::error_code error;
    // Peers are started from this same executable.
    program_ = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (!options_.ownNetwork) return;
    // `unshare` gives the sleeping holder a user and network namespace of its own; the peers
    // and the packet rules join it.
    holder_ = Spawn({"unshare", "-rn", "sleep", "3600"}, -1);
    if (holder_ < 0) return;
    const std::string own = NetworkNamespaceOf(getpid());
    // Polls up to 100 times at 20 ms, about 2 s, until unshare has moved the holder into its new
    // namespace; otherwise networkReady_ stays false.
    for (int i = 0; i < 100; ++i) {
        const std::string theirs = NetworkNamespaceOf(holder_);
        if (theirs.empty()) break;  // the holder has ended: unshare failed
        if (theirs != own) {
            // Loopback starts down in a new namespace, and the peers need 127.0.0.1.
            networkReady_ = RunInNetwork({"ip", "link", "set", "lo", "up"});
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

LivenessRig::~LivenessRig() {
    // Kill and reap first. Then shutdown makes the reader's blocked read return so it can be
    // joined, and only after that is the descriptor closed, so the reader never reads a closed or
    // reused fd.
    for (Peer& peer : peers_) {
        if (peer.pid > 0) {
            kill(peer.pid, SIGKILL);
            WaitExit(peer.pid);
        }
        if (peer.io >= 0) shutdown(peer.io, SHUT_RDWR);
        if (peer.reader.joinable()) peer.reader.join();
        if (peer.io >= 0) close(peer.io);
    }
    if (holder_ > 0) {
        kill(holder_, SIGKILL);
        WaitExit(holder_);
    }
}

pid_t LivenessRig::Spawn(const std::vector<std::string>& arguments, int io) {
    // A mutable copy, because argv needs char* and these strings must outlive posix_spawnp.
    std::vector<std::string> strings = arguments;
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (io >= 0) {
        // The same socket end becomes both stdin and stdout; stderr is inherited.
        posix_spawn_file_actions_adddup2(&actions, io, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, io, STDOUT_FILENO);
    }
    pid_t pid = -1;
    // posix_spawnp searches PATH, which finds unshare, nsenter, ip, nft and tc.
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

std::vector<std::string> LivenessRig::InNetwork(std::vector<std::string> arguments) const {
    // Without a holder, commands run unchanged in the rig's own namespace.
    if (holder_ < 0) return arguments;
    // Enters the holder's user and network namespaces while keeping the caller's uid and gid.
    std::vector<std::string> entered{"nsenter", "-t", std::to_string(holder_), "-U", "-n", "--preserve-credentials"};
    entered.insert(entered.end(), arguments.begin(), arguments.end());
    return entered;
}

bool LivenessRig::RunInNetwork(const std::vector<std::string>& arguments) {
    const pid_t pid = Spawn(InNetwork(arguments), -1);
    return pid > 0 && WaitExit(pid) == 0;
}

bool LivenessRig::Start() {
    for (int side = 0; side < 2; ++side) {
        int pair[2];
        // With SOCK_CLOEXEC, the rig's ends are not inherited by later children, and dup2 clears
        // the flag on the child's stdin and stdout.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
        std::vector<std::string> arguments{program_};
        arguments.insert(arguments.end(), options_.peerArguments.begin(), options_.peerArguments.end());
        arguments.push_back(side == 0 ? "caller" : "answerer");
        if (options_.streaming) arguments.push_back("stream");
        peers_[side].pid = Spawn(InNetwork(arguments), pair[1]);
        // Only the child keeps pair[1], so the rig's read sees end of file once the child exits.
        close(pair[1]);
        peers_[side].io = pair[0];
        if (peers_[side].pid < 0) return false;
    }
    for (int side = 0; side < 2; ++side) {
        // Readers start only after both peers exist, because each may forward to the other side.
        peers_[side].reader = platform::StartThread("liveness relay", [this, side] { Read(side); });
    }
    return true;
}

void LivenessRig::Read(int side) {
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(peers_[side].io, buffer, sizeof buffer);
        // End of file (child gone or shutdown) or an error ends the thread.
        if (n <= 0) return;
        pending.append(buffer, static_cast<size_t>(n));
        // pending keeps a partial line across reads.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind("signal ", 0) == 0) {
                // 1 - side maps 0 to 1 and 1 to 0; signal lines are forwarded, not recorded.
                Write(1 - side, line);
                continue;
            }
            std::lock_guard lock(mutex_);
            peers_[side].events.emplace_back(line, Clock::now());
            changed_.notify_all();
        }
    }
}

void LivenessRig::Write(int side, const std::string& line) {
    Peer& peer = peers_[side];
    const std::string text = line + "\n";
    // Write is called by the other side's reader and by Stop on the test thread; this lock keeps
    // their lines whole.
    std::lock_guard lock(peer.writeMutex);
    // A peer that was killed reads nothing more; what was meant for it is dropped.
    for (size_t sent = 0; sent < text.size();) {
        // MSG_NOSIGNAL makes a dead peer give an error instead of SIGPIPE ending the rig's
        // process.
        const ssize_t n = send(peer.io, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

std::optional<LivenessRig::Clock::time_point> LivenessRig::WaitFor(int side, const std::string& event,
                                                                   std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> at;
    // Matches the earliest recorded event of that name, including events recorded before the call;
    // a zero timeout checks once.
    changed_.wait_for(lock, timeout, [&] {
        for (const auto& [name, time] : peers_[side].events) {
            if (name == event) {
                at = time;
                return true;
            }
        }
        return false;
    });
    return at;
}

bool LivenessRig::Said(int side, const std::string& event) {
    return WaitFor(side, event, std::chrono::milliseconds(0)).has_value();
}

void LivenessRig::Kill(int side) {
    // Reaping is left to the destructor; the reader sees end of file when the child dies.
    if (peers_[side].pid > 0) kill(peers_[side].pid, SIGKILL);
}

void LivenessRig::Stop(int side) { Write(side, "stop"); }

bool LivenessRig::DropAllPackets() {
    // Adds an input chain whose policy is drop, inside the namespace, so both directions on its
    // loopback are dropped.
    return networkReady_ && RunInNetwork({"nft", "add table inet liveness; add chain inet liveness input "
                                                 "{ type filter hook input priority 0; policy drop; }"});
}

bool LivenessRig::Shape(const std::string& rate) {
    // A token bucket filter on loopback's root, with a 32 kbit burst and packets queued at most
    // 400 ms.
    return networkReady_ && RunInNetwork({"tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", rate, "burst",
                                          "32kbit", "latency", "400ms"});
}

}  // namespace vantric::channel::test
