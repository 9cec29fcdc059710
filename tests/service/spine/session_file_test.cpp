// The session file of the environment provider: only changes of the file itself count.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/session/session_provider.h"
#include "tests/support/child_process.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST(SessionFileTest, OnlyWritesAndRenamesOfTheFileItselfAreSessionChanges) {
    TempDir folder;
    const std::string file = folder.path() + "/session";
    std::ofstream(file) << "DISPLAY=:5\n";
    setenv("QUOREL_SESSION_FILE", file.c_str(), 1);
    std::unique_ptr<platform::SessionProvider> sessions = platform::MakeEnvironmentSessionProvider();
    unsetenv("QUOREL_SESSION_FILE");
    ASSERT_GE(sessions->ChangeFd(), 0);

    struct Case {
        const char* what;
        std::function<void()> act;
        bool change;
    };
    const std::vector<Case> cases = {
        {"a file written beside it", [&] { std::ofstream(folder.path() + "/notes") << "x\n"; }, false},
        {"a file renamed beside it",
         [&] {
             std::ofstream(folder.path() + "/other.new") << "x\n";
             fs::rename(folder.path() + "/other.new", folder.path() + "/other");
         },
         false},
        {"a file removed beside it", [&] { fs::remove(folder.path() + "/notes"); }, false},
        {"a file whose name begins with the file's", [&] { std::ofstream(file + "x") << "x\n"; }, false},
        {"the file written in place", [&] { std::ofstream(file) << "DISPLAY=:6\n"; }, true},
        {"a new file renamed onto it",
         [&] {
             std::ofstream(file + ".new") << "DISPLAY=:7\n";
             fs::rename(file + ".new", file);
         },
         true},
        {"the file removed", [&] { fs::remove(file); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        // inotify queues its notices within the file system call itself.
        ASSERT_TRUE(Readable(sessions->ChangeFd()));
        EXPECT_EQ(sessions->AcknowledgeChange(), c.change);
        EXPECT_FALSE(Readable(sessions->ChangeFd()));
    }
}

}  // namespace
}  // namespace vantric::test
