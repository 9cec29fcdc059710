// scripts/run without an installed service: the desktop app starts only beside a service that
// came up, since without one it would run the checker and install the service.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

// A socket file at path that nobody serves any more.
bool LeaveSocket(const std::string& path) {
    // Binds and listens, then closes without unlinking, so the socket file stays on disk with no
    // listener behind it. The result is true only when both bind and listen succeeded.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size minus one bytes keeps the last byte zero from the value-initialised
    // address, so a path that is too long is cut off but stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
    close(fd);
    return bound;
}

void WriteProgram(const std::string& path, const std::string& text) {
    // The text runs under /bin/sh, and owner_all makes the file executable for the run script.
    std::ofstream(path) << "#!/bin/sh\n" << text << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

// The stand-in service, by FAKE_SERVICE: "fail" exits with 3 at once; "serve" serves the
// service's socket until the desktop app's marker file exists.
VANTRIC_CHILD_ROLE(fake_service) {
    const char* mode = std::getenv("FAKE_SERVICE");
    // An unset FAKE_SERVICE or any value but "serve" ends with 3, the code the failing cases
    // expect the script to end with.
    if (!mode || std::strcmp(mode, "serve") != 0) return 3;
    const std::string folder = std::string(std::getenv("QUOREL_RUNTIME_DIR")) + "/pipe";
    fs::create_directories(folder);
    const std::string path = folder + "/quorel_pipe_service";
    // Removes a socket left by an earlier run, since bind on an existing path fails and the role
    // would return 4.
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) return 4;
    const std::string marker = std::getenv("APP_MARKER");
    vantric::test::WaitUntil([&] { return fs::exists(marker); });
    close(fd);
    unlink(path.c_str());
    return 0;
}

// One scenario: the FAKE_SERVICE mode, whether a dead socket is planted first, the script's
// expected exit code, and whether the app marker must appear.
struct Case {
    const char* what;
    const char* service;
    bool staleSocket;
    int exitCode;
    bool appStarted;
};

TEST(RunScriptTest, TheDesktopAppStartsOnlyBesideAServiceThatCameUp) {
    // The script is tested without an installed service, so a unit on this machine skips the test.
    if (fs::exists("/etc/systemd/system/QuorelService.service")) GTEST_SKIP() << "a service is installed here";
    const Case cases[] = {
        {"the service ends at once", "fail", false, 3, false},
        {"a socket of an earlier run lies there and the service ends at once", "fail", true, 3, false},
        {"the service serves its socket", "serve", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tree;
        fs::create_directories(tree.path() + "/scripts");
        fs::create_directories(tree.path() + "/build/bin");
        fs::copy_file(VANTRIC_RUN_SCRIPT, tree.path() + "/scripts/run");
        WriteProgram(tree.path() + "/scripts/setup", "exit 0");
        WriteProgram(tree.path() + "/build/bin/QuorelPrecheck", "exit 0");
        WriteProgram(tree.path() + "/build/bin/QuorelService",
                     "exec /proc/" + std::to_string(getpid()) + "/exe --child-role fake_service");
        const std::string marker = tree.path() + "/app-started";
        WriteProgram(tree.path() + "/build/bin/Vantric", "touch '" + marker + "'; exec sleep 60");
        const std::string runtime = tree.path() + "/run";
        fs::create_directories(runtime + "/pipe");
        if (c.staleSocket) {
            ASSERT_TRUE(LeaveSocket(runtime + "/pipe/quorel_pipe_service"));
        }

        // The environment is set only in the forked child, so each case starts the script with its
        // own values and the test's environment stays unchanged.
        const pid_t run = fork();
        if (run == 0) {
            setenv("DISPLAY", ":99", 1);
            setenv("QUOREL_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("FAKE_SERVICE", c.service, 1);
            setenv("APP_MARKER", marker.c_str(), 1);
            execl("/bin/bash", "bash", (tree.path() + "/scripts/run").c_str(), static_cast<char*>(nullptr));
            // Reached only when execl failed.
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        EXPECT_EQ(fs::exists(marker), c.appStarted);
    }
}

}  // namespace
}  // namespace vantric::test
