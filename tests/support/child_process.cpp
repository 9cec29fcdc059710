/*
 * Lets a test run parts of itself in real child processes. Roles are registered by name during
 * static initialisation. ChildProcess re-executes the test binary with --child-role and the role
 * name, and the binary hands those arguments to RunChildRoleFromArgs, which runs the role and
 * returns its exit code. The parent's pid travels in an environment variable so the child can ask
 * to be killed when the parent ends. TempDir makes a fresh directory and removes it with its
 * contents on destruction.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/proc_stat.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace vantric::test {
namespace {

// Set by ChildProcess to its own pid: the role then dies with the test binary, so a crashed or
// timed-out test leaves no children behind holding its descriptors.
constexpr const char* kParentVariable = "VANTRIC_TEST_PARENT_PID";

void DieWithTheTestBinary() {
    const char* parent = std::getenv(kParentVariable);
    if (!parent) return;
    const auto parentPid = static_cast<pid_t>(std::strtol(parent, nullptr, 10));
    ::unsetenv(kParentVariable);  // not passed on to what the role starts
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Checked after prctl because a parent that ended before the call would never trigger the
    // death signal; the child then exits with 121.
    if (::getppid() != parentPid) ::_exit(121);
}

std::map<std::string, ChildRole>& Roles() {
    static std::map<std::string, ChildRole> roles;
    return roles;
}

}  // namespace

bool RegisterChildRole(const std::string& name, ChildRole role) {
    Roles()[name] = std::move(role);
    return true;
}

int RunChildRoleFromArgs(int argc, char** argv) {
    // Returns -1 when no role was requested and 120 for an unknown role name.
    if (argc < 3 || std::strcmp(argv[1], "--child-role") != 0) return -1;
    auto it = Roles().find(argv[2]);
    if (it == Roles().end()) return 120;
    DieWithTheTestBinary();
    return it->second(std::vector<std::string>(argv + 3, argv + argc));
}

std::map<std::string, std::string> EnvironmentMap() {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        // Splits at the first '=', so a value may itself contain '='; entries without one are
        // skipped.
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

bool ProcessEnded(pid_t pid) {
    ProcStat stat;
    int error = 0;
    switch (ReadProcStat(pid, stat, error)) {
        case ProcStatRead::Gone: return true;
        // A read failure is reported to gtest and treated as still running, so WaitProcessEnded
        // keeps polling until its timeout.
        case ProcStatRead::Failed:
            ADD_FAILURE() << "cannot read /proc/" << pid << "/stat: " << std::strerror(error);
            return false;
        case ProcStatRead::Read: break;
    }
    // A zombie has ended even though its /proc entry remains.
    return stat.state == 'Z';
}

bool WaitProcessEnded(pid_t pid, std::chrono::milliseconds timeout) {
    if (WaitUntil([&] { return ProcessEnded(pid); }, timeout)) return true;
    ::kill(pid, SIGKILL);
    return false;
}

ChildProcess::ChildProcess(const std::string& role, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
    std::vector<std::string> argStrings{"/proc/self/exe", "--child-role", role};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto name = entry.substr(0, entry.find('='));
        // Entries named in env replace inherited ones of the same name rather than appearing
        // twice.
        if (!env.contains(name)) envStrings.push_back(entry);
    }
    for (auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    envStrings.push_back(std::string(kParentVariable) + "=" + std::to_string(::getpid()));
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    char self[4096];
    // readlink does not terminate the string, hence the byte kept back and the terminator written
    // below. argv[0] stays /proc/self/exe.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) throw std::runtime_error("cannot find the test binary");
    self[n] = '\0';
    if (int rc = posix_spawn(&pid_, self, nullptr, nullptr, argv.data(), envp.data()); rc != 0)
        throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
    // Kills and reaps a child not yet reaped, so none is left running or as a zombie.
    if (!reaped_) {
        Kill(SIGKILL);
        Wait();
    }
}

void ChildProcess::Kill(int signal) {
    // No signal is sent after reaping, since the pid may by then belong to another process.
    if (!reaped_) ::kill(pid_, signal);
}

int ChildProcess::Wait() {
    if (!reaped_) {
        // Retried when a signal interrupts the wait. The status is kept, so later calls return the
        // same code.
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    // Example: a child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    return -1;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantric-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the created path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Errors go into the error_code so the destructor never throws.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vantric::test
