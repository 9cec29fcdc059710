#include "service/core/shell/shell_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "platform/process/user_identity.h"
#include "service/core/phone/sender_rate_limit.h"
#include "tests/support/child_process.h"
#include "tests/support/phone/phone_link_fixture.h"
#include "tests/support/pipe/fake_programs.h"

namespace vantric::service {
namespace {

using namespace std::chrono_literals;

// Counts ToggleMute calls, so the effect of the microphone code can be checked without any audio
// device.
class CountingMicrophone : public MicrophoneControl {
public:
    void ToggleMute() override { ++toggles; }
    int toggles = 0;
};

// The three UTF-16 strings of AppMsg::ShellExecute, each after two unread bytes.
std::vector<std::u16string> ShellExecuteStrings(const std::vector<uint8_t>& payload) {
    std::vector<std::u16string> strings;
    size_t at = 0;
    // Each string begins after two skipped bytes. Bytes [x,x,'a',0,0,0,y,y,'b',0,0,0] give "a"
    // then "b", and the loop stops once at reaches 12.
    while (at + 2 <= payload.size()) {
        at += 2;
        std::u16string text;
        // Reads little-endian UTF-16 units up to a zero unit or up to the end of the payload.
        for (; at + 1 < payload.size(); at += 2) {
            const char16_t c = static_cast<char16_t>(payload[at] | payload[at + 1] << 8);
            if (c == 0) break;
            text.push_back(c);
        }
        // Steps over the zero unit that ended the string.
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
        // Each argument becomes one line of calls_, so a reboot request leaves exactly "reboot\n".
        std::ofstream(systemctl_) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \"" << calls_ << "\"\n";
        // The script must be executable, or SystemctlPowerControl cannot run it.
        ASSERT_EQ(chmod(systemctl_.c_str(), 0755), 0);
        ASSERT_TRUE(app_.started());
        // Gives every ShellExecute request a four-byte reply from the fake app.
        app_.Answer(AppMsg::ShellExecute, std::vector<uint8_t>{42, 0, 0, 0});
    }

    // Returns an empty string when no call happened since calls_ was removed, because the file is
    // then missing.
    std::string Calls() {
        std::ifstream file(calls_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::vector<test::RecordedRequest> AppMessages(size_t count) { return app_.WaitForRequests(count, 10s); }
    // The marker text "m" reached the app (10 s at most).
    bool WaitForMarker() {
        std::optional<std::vector<uint8_t>> text;
        // Skips other PhoneText messages until the marker 'm' arrives. Returns false only when a
        // Next call times out after 10 s.
        while ((text = app_.Next(AppMsg::PhoneText, 10s)) && *text != std::vector<uint8_t>{'m'}) {
        }
        return text.has_value();
    }

    test::TempDir folder_;
    std::string systemctl_;
    std::string calls_;
    test::FakeDesktopApp app_;
    PipeEndpoint service_{kServicePipe, kAppPipe};
};

TEST_F(ShellActionsTest, PowerCodesRunSystemctlWithTheirVerb) {
    // Codes 5 and 12 both power off. Codes 0, 14 and 255 run nothing.
    const struct {
        uint8_t code;
        const char* calls;
    } cases[] = {{4, "reboot\n"},    {5, "poweroff\n"}, {6, "suspend\n"}, {11, "hibernate\n"},
                 {12, "poweroff\n"}, {0, ""},           {14, ""},         {255, ""}};
    for (const auto& c : cases) {
        // Each case starts with no log, so Calls shows only that case's verb.
        std::remove(calls_.c_str());
        platform::SystemctlPowerControl power(systemctl_);
        ShellActions actions(service_, power, nullptr);
        actions.Handle(c.code);
        EXPECT_EQ(Calls(), c.calls) << "code " << int{c.code};
    }
    // Power codes send nothing to the desktop app.
    EXPECT_TRUE(AppMessages(0).empty());
}

TEST_F(ShellActionsTest, SessionActionsReachTheDesktopAppAsFourBytes) {
    platform::SystemctlPowerControl power(systemctl_);
    ShellActions actions(service_, power, nullptr);
    // Each of these codes becomes one SessionAction carrying the code as a little-endian u32, for
    // example 13 becomes {13, 0, 0, 0}.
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
        // The payload holds three strings: the verb "launch", the category of program, and an
        // empty third string.
        EXPECT_EQ(ShellExecuteStrings(messages[0].payload), (std::vector<std::u16string>{u"launch", c.category, u""}));
        // Clearing here means the next AppMessages(1) sees only the next code's message.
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
    // With no microphone, code 8 does nothing and still runs no systemctl.
    withoutMicrophone.Handle(8);
    EXPECT_EQ(Calls(), "");
}

TEST_F(ShellActionsTest, AMissingSystemctlIsAFailedRequest) {
    platform::SystemctlPowerControl power(folder_.path() + "/absent");
    EXPECT_FALSE(power.Request(platform::PowerAction::Reboot));
    platform::SystemctlPowerControl recording(systemctl_);
    EXPECT_TRUE(recording.Request(platform::PowerAction::Reboot));
}

// A path message (OpenOnPc 0x24, ShowInExplorer 0x19): u32 byte count, 2 bytes, UTF-16.
test::Bytes PathRequest(uint8_t type, const std::string& path) {
    test::Bytes m = {type};
    // The count covers only the UTF-16 text, not the two bytes FF FE, and it is twice the length
    // only for ASCII paths. For example, "ab" gives {type, 0, 0, 0, 4, 0xFF, 0xFE, 'a', 0, 'b',
    // 0}.
    const uint32_t count = static_cast<uint32_t>(path.size() * 2);
    for (int shift = 24; shift >= 0; shift -= 8) m.push_back(static_cast<uint8_t>(count >> shift));
    m.insert(m.end(), {0xFF, 0xFE});
    for (char c : path) m.insert(m.end(), {static_cast<uint8_t>(c), 0});
    return m;
}

// Phone datagrams on the real phone link, each row on a fresh link: everything that reaches
// the desktop app, starts a program or changes the machine is done only for an address that
// said hello; texts need none. What a stranger sends changes nothing.
TEST_F(ShellActionsTest, WhatReachesTheDesktopOnlyForAPhoneThatSaidHello) {
    // A file that really exists, so "open a file" has something to open, whereas the missing path
    // produces no OpenFile.
    const std::string file = folder_.path() + "/photo.jpg";
    std::ofstream(file) << "picture";
    const struct {
        const char* name;
        test::Bytes request;
        std::optional<AppMsg> toApp;  // for a phone that said hello
        const char* calls;
        bool needsHello;
    } cases[] = {
        {"open the file manager", {0x0F, 1}, AppMsg::ShellExecute, "", true},
        {"open the media player", {0x0F, 2}, AppMsg::ShellExecute, "", true},
        {"open the spreadsheet", {0x0F, 3}, AppMsg::ShellExecute, "", true},
        {"open the calculator", {0x0F, 7}, AppMsg::ShellExecute, "", true},
        {"monitor off", {0x0F, 9}, AppMsg::SessionAction, "", true},
        {"lock", {0x0F, 10}, AppMsg::SessionAction, "", true},
        {"log off", {0x0F, 13}, AppMsg::SessionAction, "", true},
        {"open a file", PathRequest(0x24, file), AppMsg::OpenFile, "", true},
        {"show a folder", PathRequest(0x19, folder_.path()), AppMsg::ShowInExplorer, "", true},
        {"open a URL", PathRequest(0x24, "https://example.org/x"), std::nullopt, "", true},
        {"open a missing file", PathRequest(0x24, folder_.path() + "/missing"), std::nullopt, "", true},
        {"show a URL", PathRequest(0x19, "file:///etc"), std::nullopt, "", true},
        {"restart", {0x0F, 4}, std::nullopt, "reboot\n", true},
        {"power off", {0x0F, 5}, std::nullopt, "poweroff\n", true},
        {"sleep", {0x0F, 6}, std::nullopt, "suspend\n", true},
        {"hibernate", {0x0F, 11}, std::nullopt, "hibernate\n", true},
        {"shut down", {0x0F, 12}, std::nullopt, "poweroff\n", true},
        {"process manager", {0x23}, std::nullopt, "", true},
        {"projector", {0x18, 0}, std::nullopt, "", true},
        {"text", {0x09, 'h', 'i'}, AppMsg::PhoneText, "", false},
        {"acknowledged text", {0x07, 'h', 'i'}, AppMsg::PhoneTextAcked, "", false},
    };
    for (const auto& c : cases) {
        // Every row runs once from a phone that said hello and once from a stranger, each time on
        // a new LinkFixture, so no earlier hello is carried over.
        for (const bool saidHello : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (saidHello ? " from a known phone" : " from a stranger"));
            test::LinkFixture f(&service_);
            platform::SystemctlPowerControl power(systemctl_);
            ShellActions actions(service_, power, nullptr);
            f.sinks.onShellAction = [&actions](uint8_t code) { actions.Handle(code); };
            f.link().SetPhoneTrafficEnabled(true);
            test::LoopbackPhone known("127.0.0.2", f.ports.phone);
            test::LoopbackPhone stranger("127.0.0.3", f.ports.phone);
            test::LoopbackPhone marker("127.0.0.4", f.ports.phone);
            known.SendTo("127.0.0.1", f.ports.phone, test::PhoneHello());
            ASSERT_EQ(known.Receive(), test::Bytes{0x06});
            // Clears the log and the app's messages after the hello, so only the request's own
            // effects are counted.
            std::remove(calls_.c_str());
            app_.Clear();

            (saidHello ? known : stranger).SendTo("127.0.0.1", f.ports.phone, c.request);
            // The marker's text reaches the app after everything sent before it was done.
            marker.SendTo("127.0.0.1", f.ports.phone, {0x09, 'm'});
            // Messages may come on connections of their own: the marker can pass the one
            // sent before it, so that one is waited for as well.
            ASSERT_TRUE(WaitForMarker());
            // A request takes effect when the phone said hello, or when it is a text that needs no
            // hello.
            const bool done = saidHello || !c.needsHello;
            const size_t expected = done && c.toApp ? 1u : 0u;
            // Waits for the expected messages plus the marker's own PhoneText, then drops the
            // marker. For "open a file" from a stranger, expected is 0, so the wait is for the
            // marker alone.
            std::vector<test::RecordedRequest> messages = app_.WaitForRequests(expected + 1, 10s);
            std::erase_if(messages, [](const test::RecordedRequest& m) {
                return m.type == static_cast<uint16_t>(AppMsg::PhoneText) && m.payload == std::vector<uint8_t>{'m'};
            });
            ASSERT_EQ(messages.size(), expected);
            if (expected) {
                EXPECT_EQ(messages[0].type, static_cast<uint16_t>(*c.toApp));
            }
            EXPECT_EQ(Calls(), done ? c.calls : "");
            // The sink calls are identified by the request's first byte: 0x23 is the process
            // manager and 0x18 is the projector.
            EXPECT_EQ(f.sinks.Calls("process-manager").size(), done && c.request[0] == 0x23 ? 1u : 0u);
            EXPECT_EQ(f.sinks.Calls("projector").size(), done && c.request[0] == 0x18 ? 1u : 0u);
        }
    }
}

// The path a phone names is checked with the desktop user's rights, not the service's: a
// file only the service's user may read is not opened for the phone. Needs root (skipped
// otherwise), with "nobody" as the desktop user.
TEST_F(ShellActionsTest, APathIsOpenedOnlyWhenTheDesktopUserMayReadIt) {
    // Acting with another user's rights requires running as root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::optional<platform::UserIdentity> nobody = platform::IdentityOf(65534);
    if (!nobody) GTEST_SKIP() << "no user nobody here";
    // The folder must be searchable by nobody, so that only each file's own mode decides.
    ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
    const std::string open = folder_.path() + "/open.txt";
    const std::string secret = folder_.path() + "/secret.txt";
    std::ofstream(open) << "open";
    std::ofstream(secret) << "secret";
    ASSERT_EQ(chmod(open.c_str(), 0644), 0);
    // The file is owned by root with mode 0600, so nobody cannot read it.
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const struct {
        const std::string& path;
        bool opened;
    } cases[] = {{open, true}, {secret, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The fixture treats nobody as the desktop user, so the path is checked with that user's
        // rights.
        test::LinkFixture f(&service_, [nobody] { return nobody; });
        f.link().SetPhoneTrafficEnabled(true);
        test::LoopbackPhone known("127.0.0.2", f.ports.phone);
        test::LoopbackPhone marker("127.0.0.4", f.ports.phone);
        known.SendTo("127.0.0.1", f.ports.phone, test::PhoneHello());
        ASSERT_EQ(known.Receive(), test::Bytes{0x06});
        app_.Clear();
        known.SendTo("127.0.0.1", f.ports.phone, PathRequest(0x24, c.path));
        // The marker's text reaches the app after everything sent before it was done.
        marker.SendTo("127.0.0.1", f.ports.phone, {0x09, 'm'});
        ASSERT_TRUE(WaitForMarker());
        // Waits for OpenFile plus the marker when the file should open, and for the marker alone
        // otherwise.
        std::vector<test::RecordedRequest> messages = app_.WaitForRequests(c.opened ? 2 : 1, 10s);
        std::erase_if(messages, [](const test::RecordedRequest& m) {
            // Drops every PhoneText, which here can only be the marker.
            return m.type == static_cast<uint16_t>(AppMsg::PhoneText);
        });
        ASSERT_EQ(messages.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(messages[0].type, static_cast<uint16_t>(AppMsg::OpenFile));
        }
    }
}

// A flood from one phone that said hello: a burst reaches the desktop app, then about one
// request a second; another phone's text still gets through.
TEST_F(ShellActionsTest, WhatOnePhoneSendsTheDesktopIsRateLimited) {
    test::LinkFixture f(&service_);
    f.link().SetPhoneTrafficEnabled(true);
    test::LoopbackPhone known("127.0.0.2", f.ports.phone);
    test::LoopbackPhone other("127.0.0.4", f.ports.phone);
    known.SendTo("127.0.0.1", f.ports.phone, test::PhoneHello());
    ASSERT_EQ(known.Receive(), test::Bytes{0x06});
    app_.Clear();
    const auto start = std::chrono::steady_clock::now();
    // Sends a hundred texts from the one known phone, far more than one burst.
    for (int i = 0; i < 100; ++i) known.SendTo("127.0.0.1", f.ports.phone, {0x09, 'x'});
    other.SendTo("127.0.0.1", f.ports.phone, {0x09, 'm'});
    // The other phone's text comes after the flood was handled.
    ASSERT_TRUE(WaitForMarker());
    // Waits for at least a burst plus the marker before counting. The marker arriving means the
    // flood has already been handled.
    app_.WaitForRequests(SenderRateLimit::kBurst + 1, 10s);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    size_t flood = 0;
    for (const test::RecordedRequest& m : app_.Requests())
        if (m.payload == std::vector<uint8_t>{'x'}) ++flood;
    EXPECT_GE(flood, static_cast<size_t>(SenderRateLimit::kBurst));
    // Allows one more text per elapsed whole second, plus one because the seconds are truncated.
    // For example, after 2 s at most kBurst + 3 flood texts may pass.
    EXPECT_LE(flood, static_cast<size_t>(SenderRateLimit::kBurst + seconds.count() + 1));
}

}  // namespace
}  // namespace vantric::service
