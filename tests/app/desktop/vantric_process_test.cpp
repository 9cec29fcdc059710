// The built Vantric as real processes without a service: one instance per user, a second
// start making the first show itself, a start on another display taking over, "qa" ending
// every instance with exit code 1, the start-up of a user the service does not serve yet,
// and a viewer session asked for without the viewer module beside the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "platform/ipc/message_listener.h"
#include "tests/support/app/fake_ui_peer.h"
#include "tests/support/private_vantric.h"
#include "tests/support/raw_pipe.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class VantricProcessTest : public ::testing::Test {
protected:
    VantricProcessTest() {
        vantric_.env()["QT_QPA_PLATFORM"] = "offscreen";
        vantric_.WithoutService();
    }

    int RunToEnd(const std::vector<std::string>& args, const std::string& log) {
        return vantric_.Start(args, log)->WaitForExit(60s);
    }

    PrivateVantric vantric_{VANTRIC_EXE, VANTRIC_LANG_DIR};
};

TEST_F(VantricProcessTest, SecondStartShowsTheFirstAndEnds) {
    auto first = vantric_.Start({"silent"}, "first.log");
    ASSERT_TRUE(first->WaitForLog(kVantricStartedUp, 60s)) << first->Log();
    EXPECT_EQ(first->Log().find(kVantricShown), std::string::npos) << "a silent start showed its window";

    EXPECT_EQ(RunToEnd({"silent"}, "second-silent.log"), 0);
    EXPECT_EQ(RunToEnd({}, "second.log"), 0);
    ASSERT_TRUE(first->WaitForLog(kVantricShown, 30s)) << first->Log();
    const std::string log = first->Log();
    EXPECT_EQ(log.find(kVantricShown), log.rfind(kVantricShown)) << "shown more than once:\n" << log;
    EXPECT_TRUE(first->Running()) << "the first instance ended";
}

// The same user moved to a new display while the old one stays up: the start there takes
// over, the instance on the old display yields and ends, and each says so.
TEST_F(VantricProcessTest, AStartOnAnotherDisplayTakesOver) {
    vantric_.env()["DISPLAY"] = ":91";
    auto old = vantric_.Start({"silent"}, "old-display.log");
    ASSERT_TRUE(old->WaitForLog(kVantricStartedUp, 60s)) << old->Log();
    vantric_.env()["DISPLAY"] = ":92";
    auto moved = vantric_.Start({"silent"}, "new-display.log");
    EXPECT_EQ(old->WaitForExit(60s), 0) << old->Log();
    EXPECT_NE(old->Log().find("moved to display :92: Vantric on display :91 yields"), std::string::npos) << old->Log();
    ASSERT_TRUE(moved->WaitForLog(kVantricStartedUp, 60s)) << moved->Log();
    EXPECT_NE(moved->Log().find("yields to this start on display :92"), std::string::npos) << moved->Log();
    EXPECT_TRUE(moved->Running()) << moved->Log();

    // A later start on the same display ends, and says why.
    auto again = vantric_.Start({"silent"}, "same-display.log");
    EXPECT_EQ(again->WaitForExit(60s), 0);
    EXPECT_NE(again->Log().find("runs already for this user on display :92; this start ends"), std::string::npos)
        << again->Log();
    EXPECT_TRUE(moved->Running()) << moved->Log();
    moved->Kill(SIGTERM);
}

TEST_F(VantricProcessTest, QuitAllEndsTheRunningInstanceAndTellsTheUiProgram) {
    FakeUiPeer ui;
    auto first = vantric_.Start({"silent"}, "first.log");
    ASSERT_TRUE(first->WaitForLog(kVantricStartedUp, 60s)) << first->Log();
    EXPECT_EQ(RunToEnd({"qa"}, "qa.log"), 0);
    EXPECT_EQ(first->WaitForExit(30s), 1) << first->Log();
    const std::vector<UiMessage> messages = ui.WaitFor(1, 10000);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().type, 11);
}

TEST_F(VantricProcessTest, QuitAllWithNothingRunning) { EXPECT_EQ(RunToEnd({"qa"}, "qa.log"), 0); }

TEST_F(VantricProcessTest, FirstRunWithoutServiceStillStarts) {
    auto first = vantric_.Start({"silent"}, "first.log");
    ASSERT_TRUE(first->WaitForLog(kVantricStartedUp, 60s)) << first->Log();
    // No service answered: nothing was taken for a first run.
    EXPECT_FALSE(fs::exists(vantric_.folder() + "/home/.config/autostart/Vantric.desktop"));
    first->Kill(SIGTERM);
}

TEST_F(VantricProcessTest, WithoutServiceNorAWayToStartItNothingIsWaitedForAndTheWindowSaysWhy) {
    // No pkexec to be found and a ready bound far beyond the wait for the start-up below.
    fs::create_directories(vantric_.folder() + "/empty-path");
    vantric_.env()["PATH"] = vantric_.folder() + "/empty-path";
    vantric_.env()["QUOREL_SERVICE_READY_WAIT_MS"] = "600000";
    auto first = vantric_.Start({"silent"}, "first.log");
    ASSERT_TRUE(first->WaitForLog(kVantricStartedUp, 60s)) << first->Log();
    EXPECT_TRUE(first->WaitForLog("The Vantric service is not", 60s)) << first->Log();
    first->Kill(SIGTERM);
}

TEST_F(VantricProcessTest, AUserWithoutRuntimeFolderIsToldWhatIsTrue) {
    // The service made no runtime folder for this user, and this user cannot make one (as under
    // a service folder that belongs to root).
    const std::string blocked = vantric_.folder() + "/not-a-folder";
    std::ofstream(blocked) << "";
    vantric_.env()["QUOREL_USER_RUNTIME_DIR"] = blocked + "/4242";
    vantric_.env()["QUOREL_USER_RUNTIME_WAIT_MS"] = "100";
    struct Case {
        const char* what;
        bool serviceRuns;
        const char* told;
    };
    for (const Case& c : {Case{"no service runs", false, "The Vantric service is not"},
                          Case{"the service serves another session or none", true, "does not serve your session"}}) {
        SCOPED_TRACE(c.what);
        platform::MessageListener service;
        if (c.serviceRuns) {
            const std::string path = RuntimeConfig::Get().PipePath("quorel_pipe_service");
            fs::create_directories(fs::path(path).parent_path());
            std::string error;
            ASSERT_TRUE(platform::MessageListener::CreateAt(path, nullptr, service, error)) << error;
        }
        auto start = vantric_.Start({"silent"}, std::string(c.what) + ".log");
        EXPECT_EQ(start->WaitForExit(60s), 0);
        EXPECT_NE(start->Log().find(c.told), std::string::npos) << start->Log();
        EXPECT_EQ(start->Log().find("another user's session"), std::string::npos) << start->Log();
        EXPECT_EQ(start->Log().find("mutex failed"), std::string::npos) << start->Log();
        service.Close();
    }
}

TEST_F(VantricProcessTest, AStartBeforeTheServiceMadeTheUsersFolderWaitsForIt) {
    // At log-in: neither the user's folder nor its parent exists yet.
    const std::string folder = vantric_.folder() + "/service/user/4242";
    vantric_.env()["QUOREL_USER_RUNTIME_DIR"] = folder;
    vantric_.env()["QUOREL_USER_RUNTIME_WAIT_MS"] = "600000";
    auto start = vantric_.Start({"silent"}, "login.log");
    ASSERT_TRUE(start->WaitForLog("waiting up to", 60s)) << start->Log();
    fs::create_directories(folder);
    ASSERT_TRUE(start->WaitForLog(kVantricStartedUp, 60s)) << start->Log();
    EXPECT_TRUE(start->Running()) << start->Log();
    start->Kill(SIGTERM);
}

TEST_F(VantricProcessTest, AsRootTheServiceIsNeitherInstalledNorStartedUnasked) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: any other user is asked through pkexec";
    // A checker beside the program that leaves a mark when it runs.
    const std::string mark = vantric_.folder() + "/checker-ran";
    const std::string checker = vantric_.folder() + "/bin/QuorelPrecheck";
    std::ofstream(checker) << "#!/bin/sh\ntouch '" << mark << "'\n";
    fs::permissions(checker, fs::perms::owner_all);
    auto first = vantric_.Start({"silent"}, "root.log");
    ASSERT_TRUE(first->WaitForLog(kVantricStartedUp, 60s)) << first->Log();
    EXPECT_FALSE(fs::exists(mark)) << "the checker ran";
    EXPECT_NE(first->Log().find("does not install or start it without asking"), std::string::npos) << first->Log();
    first->Kill(SIGTERM);
}

TEST_F(VantricProcessTest, ViewerSessionWithoutTheModuleIsUnavailable) {
    // The fixture's folder holds the program and its language files only.
    ASSERT_FALSE(fs::exists(vantric_.folder() + "/bin/libvantric_viewer.so"));
    auto first = vantric_.Start({"silent"}, "first.log");
    ASSERT_TRUE(first->WaitForLog(kVantricStartedUp, 60s)) << first->Log();
    const std::string request =
        "{\"addrLong\":16777343,\"hwID\":\"" + std::string(32, 'A') + "\",\"name\":\"host\",\"verCode\":40}";
    const std::string pipe = RuntimeConfig::Get().userRuntimeDir + "/pipe/" + Utf16ToUtf8(kAppPipe);
    // The pipe is served from its own thread, which may come after the start-up requests.
    int fd = -1;
    vantric::test::WaitUntil([&] { return (fd = ConnectRawPipe(pipe)) >= 0; }, 30s);
    ASSERT_GE(fd, 0) << first->Log();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<std::vector<uint8_t>> reply =
            RawPipeExchange(fd, static_cast<uint16_t>(AppMsg::ConnectToHost),
                            std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()), 30000);
        ASSERT_TRUE(reply && reply->size() == 4) << first->Log();
        uint32_t code = 0;
        std::memcpy(&code, reply->data(), 4);
        EXPECT_EQ(code, 5u) << "not ViewerUnavailable";
    }
    close(fd);
    EXPECT_TRUE(first->WaitForLog("libvantric_viewer.so cannot be loaded", 10s)) << first->Log();
    EXPECT_TRUE(first->Running()) << first->Log();
    first->Kill(SIGTERM);
}

}  // namespace
}  // namespace vantric::test
