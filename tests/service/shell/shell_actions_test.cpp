#include "service/core/shell/shell_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "tests/support/child_process.h"
#include "tests/support/phone/phone_link_fixture.h"
#include "tests/support/pipe/fake_programs.h"

namespace vantric::service {
namespace {

using namespace std::chrono_literals;

class CountingMicrophone : public MicrophoneControl {
public:
    void ToggleMute() override { ++toggles; }
    int toggles = 0;
};

// The three UTF-16 strings of AppMsg::ShellExecute, each after two unread bytes.
std::vector<std::u16string> ShellExecuteStrings(const std::vector<uint8_t>& payload) {
    std::vector<std::u16string> strings;
    size_t at = 0;
    while (at + 2 <= payload.size()) {
        at += 2;
        std::u16string text;
        for (; at + 1 < payload.size(); at += 2) {
            const char16_t c = static_cast<char16_t>(payload[at] | payload[at + 1] << 8);
            if (c == 0) break;
            text.push_back(c);
        }
        at += 2;
        strings.push_back(text);
    }
    return strings;
}

class ShellActionsTest : public testing::Test {
protected:
    void SetUp() override {
        // A systemctl stand-in that records its arguments, one line each.
        systemctl_ = folder_.path() + "/systemctl";
        calls_ = folder_.path() + "/calls";
        std::ofstream(systemctl_) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \"" << calls_ << "\"\n";
        ASSERT_EQ(chmod(systemctl_.c_str(), 0755), 0);
        ASSERT_TRUE(app_.started());
        app_.Answer(AppMsg::ShellExecute, std::vector<uint8_t>{42, 0, 0, 0});
    }

    std::string Calls() {
        std::ifstream file(calls_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::vector<test::RecordedRequest> AppMessages(size_t count) { return app_.WaitForRequests(count, 10s); }

    test::TempDir folder_;
    std::string systemctl_;
    std::string calls_;
    test::FakeDesktopApp app_;
    PipeEndpoint service_{kServicePipe, kAppPipe};
};

TEST_F(ShellActionsTest, PowerCodesRunSystemctlWithTheirVerb) {
    const struct {
        uint8_t code;
        const char* calls;
    } cases[] = {{4, "reboot\n"},    {5, "poweroff\n"}, {6, "suspend\n"}, {11, "hibernate\n"},
                 {12, "poweroff\n"}, {0, ""},           {14, ""},         {255, ""}};
    for (const auto& c : cases) {
        std::remove(calls_.c_str());
        platform::SystemctlPowerControl power(systemctl_);
        ShellActions actions(service_, power, nullptr);
        actions.Handle(c.code);
        EXPECT_EQ(Calls(), c.calls) << "code " << int{c.code};
    }
    EXPECT_TRUE(AppMessages(0).empty());
}

TEST_F(ShellActionsTest, SessionActionsReachTheDesktopAppAsFourBytes) {
    platform::SystemctlPowerControl power(systemctl_);
    ShellActions actions(service_, power, nullptr);
    for (uint8_t code : {9, 10, 13}) actions.Handle(code);

    // Each message may travel on a connection of its own: the order of arrival is open.
    std::multiset<std::vector<uint8_t>> payloads;
    for (const test::RecordedRequest& message : AppMessages(3)) {
        EXPECT_EQ(message.type, static_cast<uint16_t>(AppMsg::SessionAction));
        payloads.insert(message.payload);
    }
    EXPECT_EQ(payloads, (std::multiset<std::vector<uint8_t>>{{9, 0, 0, 0}, {10, 0, 0, 0}, {13, 0, 0, 0}}));
    EXPECT_EQ(Calls(), "");
}

TEST_F(ShellActionsTest, ProgramsAreOpenedByTheDesktopAppNotByTheService) {
    platform::SystemctlPowerControl power(systemctl_);
    ShellActions actions(service_, power, nullptr);
    const struct {
        uint8_t code;
        std::u16string category;
    } cases[] = {{1, u"FileManager"}, {2, u"Player"}, {3, u"Spreadsheet"}, {7, u"Calculator"}};
    for (const auto& c : cases) {
        actions.Handle(c.code);
        const std::vector<test::RecordedRequest> messages = AppMessages(1);
        ASSERT_EQ(messages.size(), 1u) << "code " << int{c.code};
        EXPECT_EQ(messages[0].type, static_cast<uint16_t>(AppMsg::ShellExecute));
        EXPECT_EQ(ShellExecuteStrings(messages[0].payload), (std::vector<std::u16string>{u"launch", c.category, u""}));
        app_.Clear();
    }
    EXPECT_EQ(Calls(), "");
}

TEST_F(ShellActionsTest, MicrophoneCodeTogglesTheMicrophoneWhenThereIsOne) {
    platform::SystemctlPowerControl power(systemctl_);
    CountingMicrophone microphone;
    ShellActions withMicrophone(service_, power, &microphone);
    withMicrophone.Handle(8);
    withMicrophone.Handle(8);
    EXPECT_EQ(microphone.toggles, 2);

    ShellActions withoutMicrophone(service_, power, nullptr);
    withoutMicrophone.Handle(8);
    EXPECT_EQ(Calls(), "");
}

TEST_F(ShellActionsTest, AMissingSystemctlIsAFailedRequest) {
    platform::SystemctlPowerControl power(folder_.path() + "/absent");
    EXPECT_FALSE(power.Request(platform::PowerAction::Reboot));
    platform::SystemctlPowerControl recording(systemctl_);
    EXPECT_TRUE(recording.Request(platform::PowerAction::Reboot));
}

// Phone datagrams on the real phone link: the power actions and the process manager are
// taken only from an address that said hello; other shell actions from anyone.
TEST_F(ShellActionsTest, PowerAndProcessManagerOnlyForAPhoneThatSaidHello) {
    test::LinkFixture f;
    platform::SystemctlPowerControl power(systemctl_);
    ShellActions actions(service_, power, nullptr);
    f.sinks.onShellAction = [&actions](uint8_t code) { actions.Handle(code); };
    f.link().SetPhoneTrafficEnabled(true);
    test::LoopbackPhone known("127.0.0.2", f.ports.phone);
    test::LoopbackPhone stranger("127.0.0.3", f.ports.phone);
    known.SendTo("127.0.0.1", f.ports.phone, test::PhoneHello());
    ASSERT_EQ(known.Receive(), test::Bytes{0x06});

    const struct {
        const char* name;
        test::Bytes request;
        const char* calls;
    } cases[] = {
        {"restart", {0x0F, 4}, "reboot\n"},      {"power off", {0x0F, 5}, "poweroff\n"},
        {"sleep", {0x0F, 6}, "suspend\n"},       {"hibernate", {0x0F, 11}, "hibernate\n"},
        {"shut down", {0x0F, 12}, "poweroff\n"}, {"process manager", {0x23}, ""},
    };
    for (const auto& c : cases) {
        for (test::LoopbackPhone* phone : {&known, &stranger}) {
            const bool saidHello = phone == &known;
            SCOPED_TRACE(std::string(c.name) + (saidHello ? " from a known phone" : " from a stranger"));
            std::remove(calls_.c_str());
            const size_t managersBefore = f.sinks.Calls("process-manager").size();
            phone->SendTo("127.0.0.1", f.ports.phone, c.request);
            // The ping's answer comes after the request was handled.
            phone->SendTo("127.0.0.1", f.ports.phone, {0x01});
            ASSERT_EQ(phone->Receive(), test::Bytes{0x7F});
            EXPECT_EQ(Calls(), saidHello ? c.calls : "");
            const size_t managersStarted = f.sinks.Calls("process-manager").size() - managersBefore;
            EXPECT_EQ(managersStarted, saidHello && c.request[0] == 0x23 ? 1u : 0u);
        }
    }
    // Other shell actions need no hello.
    stranger.SendTo("127.0.0.1", f.ports.phone, {0x0F, 10});
    EXPECT_EQ(AppMessages(1).size(), 1u);
}

}  // namespace
}  // namespace vantric::service
