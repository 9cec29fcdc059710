// The session file of the environment provider: only changes of the file itself count, and
// its folder is followed wherever it comes and goes.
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

std::string DisplayOf(platform::SessionProvider& sessions) {
    const std::vector<platform::SessionInfo> listed = sessions.List();
    return listed.empty() ? std::string() : listed.front().display;
}

// Each step's notices are taken, as the service's control thread does, and the session is
// read again when they tell of a change.
TEST(SessionFileTest, AFolderThatComesLaterOrComesBackIsFollowed) {
    struct Step {
        const char* what;
        std::function<void(const std::string& folder, const std::string& file)> act;
        std::string display;  // the session served afterwards; empty: none
    };
    const auto write = [](const std::string& display) {
        return [display](const std::string&, const std::string& file) {
            std::ofstream(file + ".new") << "DISPLAY=" << display << "\n";
            fs::rename(file + ".new", file);
        };
    };
    const auto make = [](const std::string& folder, const std::string& file) {
        fs::create_directories(folder);
        std::ofstream(file) << "DISPLAY=:1\n";
    };
    const auto remove = [](const std::string& folder, const std::string&) { fs::remove_all(folder); };
    struct Case {
        const char* what;
        bool folderAtStart;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a folder absent at start, then made",
         false,
         {{"made with the file", make, ":1"}, {"user B", write(":2"), ":2"}, {"back to user A", write(":1"), ":1"}}},
        {"a folder removed and made again",
         true,
         {{"removed", remove, ""},
          {"made again with the file", make, ":1"},
          {"user B", write(":2"), ":2"},
          {"back to user A", write(":1"), ":1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        // Two levels are missing when the folder is absent: its parent is made with it.
        const std::string folder = root.path() + "/etc/quorel/session";
        const std::string file = folder + "/current";
        if (c.folderAtStart) make(folder, file);
        setenv("QUOREL_SESSION_FILE", file.c_str(), 1);
        std::unique_ptr<platform::SessionProvider> sessions = platform::MakeEnvironmentSessionProvider();
        unsetenv("QUOREL_SESSION_FILE");
        ASSERT_GE(sessions->ChangeFd(), 0);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            step.act(folder, file);
            // Every notice of the step is queued by now; taking them may move the watch,
            // and what was made meanwhile is then told at once.
            bool changed = false;
            while (Readable(sessions->ChangeFd())) changed = sessions->AcknowledgeChange() || changed;
            EXPECT_TRUE(changed);
            EXPECT_EQ(DisplayOf(*sessions), step.display);
        }
    }
}

}  // namespace
}  // namespace vantric::test
