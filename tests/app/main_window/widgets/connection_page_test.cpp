// The connection page against a fake service: renewing the password, copying the ID and
// password, the two switches, and connecting to another PC by its ID.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstring>

#include "app/desktop/connection_page.h"
#include "common/settings/settings_blob.h"
#include "tests/app/main_window/main_window_fixture.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

constexpr uint16_t Op(ServiceOp op) { return static_cast<uint16_t>(op); }

std::vector<uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

SettingsRecord Sent(const RecordedRequest& request) {
    SettingsRecord record;
    InitSettingsRecord(record);
    EXPECT_EQ(DeserializeSettings(record, request.payload.data(), request.payload.size()), 0);
    return record;
}

void Click(desktop::MainWindow& window, const char* name) {
    auto* button = window.findChild<QAbstractButton*>(name);
    ASSERT_TRUE(button) << name;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// A reply renews the password only when it is exactly one whole ConnectionRecord in size. A single
// failure byte, or the first half of a record, leaves the old password on the page. In every case
// the window's copy of the host token stays empty, even though the whole record carries one.
TEST(ConnectionPage, RenewTakesOnlyAWholeRecord) {
    ConnectionRecord renewed{};
    SetRecordText(renewed.hostId, "ABCDEFGH");
    SetRecordText(renewed.connectionPassword, "new123");
    SetRecordText(renewed.hostToken, "secret");
    // The reply is the record's raw bytes, so it has exactly the layout and size the window checks
    // for. Cutting it at sizeof renewed / 2 gives a short reply with the same leading fields.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&renewed);
    const struct {
        const char* name;
        std::vector<uint8_t> reply;
        const char* password;
    } cases[] = {
        {"whole record", std::vector<uint8_t>(bytes, bytes + sizeof renewed), "new123"},
        {"failure byte", {0}, "old999"},
        {"half a record", std::vector<uint8_t>(bytes, bytes + sizeof renewed / 2), "old999"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh fixture, so the service's recorded requests and canned answers
        // never leak from one case into the next.
        MainWindowFixture f;
        f.service.Answer(ServiceOp::RenewConnectionPassword, c.reply);
        // Remote allowed, a verified sign-in and a host ID are all needed before the page shows a
        // password at all; otherwise it shows dashes and the comparison would prove nothing.
        f.AllowRemote(true);
        f.SignIn("Ann", true);
        f.SetConnection("ABCDEFGH", "old999");
        f.window->show();
        Click(*f.window, "renew");
        f.Settle();
        // Exactly one request goes out, whatever the reply. A short or failed reply brings no
        // retry and no second request.
        EXPECT_EQ(f.service.Types(), std::vector<uint16_t>{Op(ServiceOp::RenewConnectionPassword)}) << c.name;
        EXPECT_EQ(f.window->connectionPage()->passwordText(), c.password) << c.name;
        EXPECT_EQ(RecordText(f.window->cloud().connection.hostToken), "") << c.name;
    }
}

// The 12-character ID reaches the clipboard whole and without the grouping spaces the page uses to
// show IDs.
TEST(ConnectionPage, CopiesTheWholeIdAndThePassword) {
    MainWindowFixture f;
    f.SetConnection("ABCDEFGHIJKL", "pw6chr");
    f.window->show();
    Click(*f.window, "copyId");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ABCDEFGHIJKL");
    Click(*f.window, "copyPassword");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "pw6chr");
}

// Turning the switch off asks first. On cancel the box stays checked, the stored setting stays 1
// and nothing is sent. On OK the relay is stopped and the settings are sent with the switch at 0.
TEST(ConnectionPage, AllowRemoteAsksBeforeTurningOff) {
    const struct {
        const char* name;
        bool ok;
        bool checkedAfter;
        std::vector<uint16_t> sent;
    } cases[] = {
        {"cancel", false, true, {}},
        {"ok", true, false, {Op(ServiceOp::StopRelay), Op(ServiceOp::SetSettings)}},
    };
    for (const auto& c : cases) {
        MainWindowFixture f;
        f.prompt.answer = c.ok;
        f.AllowRemote(true);
        f.SignIn("Ann", true);
        f.window->show();
        auto* box = f.window->findChild<QCheckBox*>("allowRemote");
        ASSERT_TRUE(box->isChecked());
        // The click is what raises the prompt. Its answer was set on the fixture beforehand, so
        // the dialog never blocks.
        Click(*f.window, "allowRemote");
        EXPECT_EQ(f.prompt.asked, QStringList{"Disable remote connections"}) << c.name;
        EXPECT_EQ(box->isChecked(), c.checkedAfter) << c.name;
        EXPECT_EQ(f.window->settings().record().core.bAllowRemoteConnection, c.checkedAfter ? 1u : 0u) << c.name;
        // Requests without reply may overtake each other at the service.
        std::vector<uint16_t> types;
        // The expected lists must already be in ascending order of op value, because only the
        // received types are sorted before the comparison. For cancel, zero requests are awaited.
        for (const RecordedRequest& r : f.WaitForRequests(c.sent.size())) types.push_back(r.type);
        std::sort(types.begin(), types.end());
        EXPECT_EQ(types, c.sent) << c.name;
        // Every SetSettings that went out carries the switch as 0. In the cancel case none went
        // out and the loop does not run.
        for (const RecordedRequest& r : f.RequestsOf(ServiceOp::SetSettings))
            EXPECT_EQ(Sent(r).core.bAllowRemoteConnection, 0u) << c.name;
    }

    // Turning the switch on from off needs no prompt. It sends StartRelay together with one
    // SetSettings carrying the switch as 1.
    MainWindowFixture f;
    f.SignIn("Ann", true);
    f.window->show();
    Click(*f.window, "allowRemote");
    EXPECT_TRUE(f.prompt.asked.isEmpty());
    std::vector<uint16_t> types;
    for (const RecordedRequest& r : f.WaitForRequests(2)) types.push_back(r.type);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<uint16_t>{Op(ServiceOp::StartRelay), Op(ServiceOp::SetSettings)}));
    ASSERT_EQ(f.RequestsOf(ServiceOp::SetSettings).size(), 1u);
    EXPECT_EQ(Sent(f.RequestsOf(ServiceOp::SetSettings)[0]).core.bAllowRemoteConnection, 1u);
}

// A single click on easy access sends one SetSettings with bGrantEasyAccess at 1 and also updates
// the window's own copy of the settings.
TEST(ConnectionPage, EasyAccessSendsTheSettings) {
    MainWindowFixture f;
    f.SignIn("Ann", true);
    f.window->show();
    Click(*f.window, "easyAccess");
    // Waiting for the request first keeps the count from racing the send.
    f.WaitForRequests(1);
    ASSERT_EQ(f.RequestsOf(ServiceOp::SetSettings).size(), 1u);
    EXPECT_EQ(Sent(f.RequestsOf(ServiceOp::SetSettings)[0]).core.bGrantEasyAccess, 1u);
    EXPECT_EQ(f.window->settings().record().core.bGrantEasyAccess, 1u);
}

TEST(ConnectionPage, ConnectByIdTable) {
    const struct {
        const char* name;
        const char* typed;
        std::optional<std::vector<uint8_t>> reply;  // nullopt: the service does not run
        const char* error;                          // shown error line; empty: hidden
        std::vector<std::string> sessions;
    } cases[] = {
        {"empty", "", std::vector<uint8_t>{}, "Enter the remote PC's ID", {}},
        {"not found", "123456789", Text("[]"), "The remote PC was not found.", {}},
        {"empty object", "123456789", Text("{}"), "", {}},
        {"failure byte", "123456789", std::vector<uint8_t>{0xFF}, "", {}},
        {"found",
         "123456789",
         Text(R"({"syncServer":"sync.example.test"})"),
         "",
         {"cloud 123456789 sync.example.test"}},
        {"20 characters: 15 sent",
         "ABCDEFGHIJKLMNOPQRST",
         Text(R"({"syncServer":"s"})"),
         "",
         {"cloud ABCDEFGHIJKLMNO s"}},
    };
    for (const auto& c : cases) {
        MainWindowFixture f;
        // Only the LookupHost operation gets a canned answer here. An empty vector is still an
        // answer, just one with no bytes.
        if (c.reply) f.service.Answer(ServiceOp::LookupHost, *c.reply);
        f.window->show();
        auto* edit = f.window->findChild<QLineEdit*>("remoteId");
        QTest::keyClicks(edit, c.typed);
        Click(*f.window, "connect");
        f.Settle();
        EXPECT_EQ(f.viewer.Lines(), c.sessions) << c.name;
        // The error line is visible exactly when the expected text is non-empty. Testing the first
        // character is how an empty C string is told apart.
        EXPECT_EQ(f.window->connectionPage()->errorShown(), *c.error != 0) << c.name;
        if (*c.error) {
            EXPECT_EQ(f.window->connectionPage()->errorText(), c.error) << c.name;
        }
        const std::vector<RecordedRequest> lookups = f.RequestsOf(ServiceOp::LookupHost);
        // An empty ID never reaches the service. Any typed ID sends exactly one lookup.
        ASSERT_EQ(lookups.size(), *c.typed ? 1u : 0u) << c.name;
        for (const RecordedRequest& r : lookups) {
            // The lookup payload is a fixed 16 bytes: at most 15 characters, then a zero. For
            // example, the 20 typed characters ABCDEFGHIJKLMNOPQRST are sent as ABCDEFGHIJKLMNO
            // plus the zero, and the session line uses the same 15.
            ASSERT_EQ(r.payload.size(), 16u) << c.name;
            EXPECT_EQ(r.payload[15], 0) << c.name;
            // Building the string from the raw bytes stops at the first zero, so this compares
            // only the text part of the payload.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.payload.data())), std::string(c.typed).substr(0, 15))
                << c.name;
        }
    }
}

// Return in the remote-ID field starts the same lookup and session as the connect button. Unlike
// Return on the window itself, it leaves the window visible.
TEST(ConnectionPage, EnterInTheRemoteIdConnectsAndKeepsTheWindow) {
    MainWindowFixture f;
    f.service.Answer(ServiceOp::LookupHost, Text(R"({"syncServer":"sync.example.test"})"));
    f.window->ShowUp();
    auto* edit = f.window->findChild<QLineEdit*>("remoteId");
    QTest::keyClicks(edit, "123456789");
    QTest::keyClick(edit, Qt::Key_Return);
    f.Settle();
    EXPECT_EQ(f.viewer.Lines(), std::vector<std::string>{"cloud 123456789 sync.example.test"});
    EXPECT_TRUE(f.window->isVisible());
}

// Until the viewer can start a session the page says the connection failed.
TEST(ConnectionPage, ViewerUnavailableShowsAMessage) {
    MainWindowFixture f;
    app::ViewerSessions unavailable;
    // This second window shares the fixture's request link and prompt, but gets default-built
    // viewer sessions. Its lookup answer still comes from the fixture's service.
    desktop::MainWindow window(
        desktop::MainWindow::Parts{EnglishTexts(), f.requests, unavailable, f.prompt, [] { return false; }, [] {}});
    f.service.Answer(ServiceOp::LookupHost, Text(R"({"syncServer":"sync.example.test"})"));
    window.show();
    QTest::keyClicks(window.findChild<QLineEdit*>("remoteId"), "123456789");
    Click(window, "connect");
    f.Settle();
    // The lookup succeeds, so the only failing step is starting the session, and the page reports
    // that step.
    EXPECT_EQ(window.connectionPage()->errorText(), "Connection failed");
}

}  // namespace
}  // namespace vantric::test
