// Spawn, ProcessHandle and the /proc scan against real child processes (this test binary
// started again in a role).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/exe_path.h"
#include "platform/process/process_scan.h"
#include "platform/process/spawn.h"
#include "tests/support/child_process.h"

// The child role reads this to check that exactly one environment entry arrived.
extern char** environ;

namespace vantric::platform {
namespace {

// Spaces, quotes, a shell separator and an empty string: each one must arrive unchanged as a
// single argument, neither split, unquoted nor run by a shell.
const std::vector<std::string> kTrickyArguments = {"two words", "'quoted'", "$HOME;echo x", ""};

// Counts the entries in /proc/self/fd above 2, leaving out the descriptor that opendir holds for
// the listing itself; returns -1 if the folder cannot be opened.
int OpenDescriptorsAboveStderr() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        // atoi gives 0 for the "." and ".." entries, so the fd > 2 check drops them.
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != dirfd(dir)) ++count;
    }
    closedir(dir);
    return count;
}

// Exits 0 only when it got exactly the arguments, environment and folder it was meant to,
// runs in a session of its own and inherited no descriptor above stderr.
VANTRIC_CHILD_ROLE(spawned_checks_its_start) {
    // The expected args are the tricky arguments followed by the working folder, which the test
    // appends last, hence the + 1.
    if (args.size() != kTrickyArguments.size() + 1) return 10;
    if (!std::equal(kTrickyArguments.begin(), kTrickyArguments.end(), args.begin())) return 11;
    // Exactly one entry, ONLY=1, followed by the terminating null: nothing from the parent's
    // environment may leak through.
    if (!environ[0] || std::strcmp(environ[0], "ONLY=1") != 0 || environ[1]) return 12;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || args.back() != cwd) return 13;
    // A process that leads its own session has a session id equal to its pid.
    if (getsid(0) != getpid()) return 14;
    // 0 shows that the pipe the parent held open during Spawn did not reach the child.
    if (OpenDescriptorsAboveStderr() != 0) return 15;
    return 0;
}

VANTRIC_CHILD_ROLE(spawned_waits) {
    pause();
    return 0;
}

// Starts this test binary again, with --child-role choosing the role, and cuts the environment
// down to ONLY=1, which spawned_checks_its_start checks for.
SpawnOptions RoleOptions(const std::string& role, std::vector<std::string> extra = {}) {
    SpawnOptions options;
    options.path = ExePath();
    options.arguments = {"--child-role", role};
    options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
    options.environment = {"ONLY=1"};
    return options;
}

TEST(ProcessSpawn, StartsWithExactlyTheGivenArgumentsEnvironmentAndFolder) {
    // A descriptor that would be inherited unless Spawn closes it.
    int leaked[2];
    // Both pipe ends stay open across the Spawn call and are closed only afterwards, so the
    // child's count of 0 shows that Spawn kept them from being inherited.
    ASSERT_EQ(pipe(leaked), 0);
    test::TempDir dir;
    std::vector<std::string> extra = kTrickyArguments;
    extra.push_back(dir.path());
    SpawnOptions options = RoleOptions("spawned_checks_its_start", extra);
    options.workingDirectory = dir.path();

    // Starts at -1 so the check below shows that Spawn wrote 0 on success.
    int error = -1;
    ProcessHandle child = Spawn(options, &error);
    close(leaked[0]);
    close(leaked[1]);
    ASSERT_TRUE(child.valid());
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(child.Wait(10000));
    // 0 means every check in the child passed; codes 10 to 15 name the first one that failed.
    EXPECT_EQ(child.ExitCode(), 0);
}

TEST(ProcessSpawn, ReportsAProgramThatCannotStart) {
    SpawnOptions options;
    options.path = "/nonexistent/program";
    int error = 0;
    EXPECT_FALSE(Spawn(options, &error).valid());
    EXPECT_EQ(error, ENOENT);
}

TEST(ProcessSpawn, AnotherUserNeedsRoot) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root";
    SpawnOptions options = RoleOptions("spawned_waits");
    // Any uid other than our own will do; without root, Spawn must refuse with EPERM rather than
    // start the child.
    options.uid = geteuid() + 1;
    int error = 0;
    EXPECT_FALSE(Spawn(options, &error).valid());
    EXPECT_EQ(error, EPERM);
}

TEST(ProcessSpawn, ScanFindsTheChildByPathAndKillEndsIt) {
    ProcessHandle child = Spawn(RoleOptions("spawned_waits"));
    ASSERT_TRUE(child.valid());
    // A 50 ms wait that returns false shows the child is still paused when the scan runs.
    EXPECT_FALSE(child.Wait(50));

    const std::vector<ProcessEntry> found = FindProcessesByExe(ExePath());
    const auto entry =
        std::find_if(found.begin(), found.end(), [&](const ProcessEntry& e) { return e.pid == child.pid(); });
    ASSERT_NE(entry, found.end());
    EXPECT_EQ(entry->uid, getuid());
    // The scan is expected to return its entries ordered by pid.
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                               [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; }));
    // A path that only extends ours must match nothing, so the match is on the whole executable
    // path.
    EXPECT_TRUE(FindProcessesByExe(ExePath() + ".other").empty());

    ASSERT_TRUE(child.Kill());
    ASSERT_TRUE(child.Wait(10000));
    // ExitCode gives nullopt for a child that was ended by a signal.
    EXPECT_EQ(child.ExitCode(), std::nullopt);  // ended by a signal
}

}  // namespace
}  // namespace vantric::platform
