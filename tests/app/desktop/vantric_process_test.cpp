// The built Vantric as real processes without a service: one instance per user, a second
// start making the first show itself, "qa" ending every instance with exit code 1, and a
// viewer session asked for without the viewer module beside the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "tests/support/app/fake_ui_peer.h"
#include "tests/support/private_vantric.h"
#include "tests/support/raw_pipe.h"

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

TEST_F(VantricProcessTest, AUserTheServiceDoesNotServeIsToldSo) {
    // The service made no runtime folder for this user, and this user cannot make one (as under
    // a service folder that belongs to root): the service serves another user's session.
    const std::string blocked = vantric_.folder() + "/not-a-folder";
    std::ofstream(blocked) << "";
    vantric_.env()["QUOREL_USER_RUNTIME_DIR"] = blocked + "/4242";
    auto start = vantric_.Start({"silent"}, "other-user.log");
    EXPECT_EQ(start->WaitForExit(60s), 0);
    EXPECT_NE(start->Log().find("serves another user's session"), std::string::npos) << start->Log();
    EXPECT_EQ(start->Log().find("mutex failed"), std::string::npos) << start->Log();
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
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    int fd = ConnectRawPipe(pipe);
    for (; fd < 0 && std::chrono::steady_clock::now() < deadline; fd = ConnectRawPipe(pipe))
        std::this_thread::sleep_for(20ms);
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
