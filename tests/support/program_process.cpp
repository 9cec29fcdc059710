/*
 * Spawns a program with posix_spawn under a full environment, made from the test's own variables
 * plus overrides, and can send its stdout and stderr to a log file. WaitForExit is the only method
 * that reaps the child and records reaped_ and the exit code. Running, Stop and the destructor go
 * through it or check reaped_, so a reaped pid is not signalled or waited on again. Log rereads
 * the whole file on each call, and WaitForLog polls it.
 */
#include "tests/support/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace vantric::test {

namespace {

// An empty value removes the variable instead of setting it, so {"DISPLAY", ""} drops DISPLAY from
// the inherited set.
WholeEnvironment TestEnvironmentWith(const std::map<std::string, std::string>& changes) {
    WholeEnvironment merged{EnvironmentMap()};
    for (const auto& [name, value] : changes) {
        if (value.empty()) {
            merged.variables.erase(name);
        } else {
            merged.variables[name] = value;
        }
    }
    return merged;
}

}  // namespace

ProgramProcess::ProgramProcess(const std::string& path, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, const std::string& logPath)
    : ProgramProcess(TestEnvironmentWith(env), path, args, logPath) {}

ProgramProcess::ProgramProcess(const WholeEnvironment& env, const std::string& path,
                               const std::vector<std::string>& args, const std::string& logPath)
    : logPath_(logPath) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : env.variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into the strings owned by entries, which stay alive in this scope until
    // posix_spawn returns.
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!logPath.empty()) {
        // Opens the log as fd 1 in append mode, then duplicates fd 1 onto 2, so both streams land
        // in one file; the open must come before the dup2.
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // On failure pid_ is -1, and Kill and the destructor then do nothing.
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ProgramProcess::~ProgramProcess() {
    // A child still unreaped is killed and waited for, so none is left behind when the object
    // goes.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

int ProgramProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (reaped_ || pid_ <= 0) return exitCode_;
    int status = 0;
    // Polls waitpid without blocking until it reports this child; a time-out returns -1 and leaves
    // the child unreaped.
    if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) return -1;
    reaped_ = true;
    // A death by signal maps to 128 plus the signal number, so SIGKILL (9) gives 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
}

// -1 with reaped_ still false means the child has not been reaped.
bool ProgramProcess::Running() { return WaitForExit(std::chrono::milliseconds(0)) == -1 && !reaped_; }

void ProgramProcess::Kill(int signal) {
    if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

// Asks with SIGTERM, waits out grace, then sends SIGKILL and waits up to 10 s more; -1 means it
// was still not reaped.
int ProgramProcess::Stop(std::chrono::milliseconds grace) {
    Kill(SIGTERM);
    const int code = WaitForExit(grace);
    if (code != -1) return code;
    Kill(SIGKILL);
    return WaitForExit(std::chrono::seconds(10));
}

std::string ProgramProcess::Log() const {
    // A log file that does not exist reads as an empty string.
    std::ifstream file(logPath_);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool ProgramProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return Log().find(text) != std::string::npos; }, timeout);
}

}  // namespace vantric::test
