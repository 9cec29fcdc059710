#include "bench/peers/slow_loopback.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <vector>

extern char** environ;

namespace vantric::bench {
namespace {

// A network namespace made for the bench (unshare -n) has the loopback device alone; the
// machine's own has others beside it.
bool InPrivateNetworkNamespace() {
    std::ifstream devices("/proc/net/dev");
    std::string line;
    int count = 0;
    bool loopback = false;
    for (int row = 0; std::getline(devices, line); ++row) {
        if (row < 2) continue;  // the two heading lines
        const std::string name = line.substr(0, line.find(':'));
        const size_t start = name.find_first_not_of(' ');
        if (start != std::string::npos && name.substr(start) == "lo") loopback = true;
        ++count;
    }
    return count == 1 && loopback;
}

// Runs tc with the arguments; true when it exits with 0.
bool RunTc(std::vector<std::string> args) {
    args.insert(args.begin(), "tc");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "tc", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::unique_ptr<SlowLoopback> SlowLoopback::Start(uint64_t bitsPerSecond, std::string& error) {
    if (!InPrivateNetworkNamespace()) {
        error = "not in a private network namespace (run the bench under unshare -n)";
        return nullptr;
    }
    if (!RunTc({"qdisc", "replace", "dev", "lo", "root", "tbf", "rate", std::to_string(bitsPerSecond) + "bit", "burst",
                "64kb", "latency", "50ms"})) {
        error = "tc could not shape the loopback device";
        return nullptr;
    }
    return std::unique_ptr<SlowLoopback>(new SlowLoopback());
}

SlowLoopback::~SlowLoopback() { RunTc({"qdisc", "del", "dev", "lo", "root"}); }

}  // namespace vantric::bench
