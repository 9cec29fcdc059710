// The incoming-connection confirmation against a fake service that keeps its settings: each
// way of ending it answers once (closing rejects), the allow list takes a party once and
// keeps what the service holds, and nobody the service no longer held, several windows
// answer for their own party, one window per party and a bounded number at once, each beside
// the others, a window closes when its party has left, Enter presses no answer, and a name
// from outside shows as one plain left-to-right line with its client id and the question
// whole below it.
#include "app/desktop/connection_confirmation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <string>

#include "app/desktop/ui/theme.h"
#include "app/shell/connection_answer.h"
#include "app/shell/language_file.h"
#include "base/byte_io.h"
#include "base/utf16.h"
#include "common/settings/settings_blob.h"
#include "tests/app/main_window/main_window_fixture.h"
#include "tests/support/app/fake_service_state.h"
#include "tests/support/child_process.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/qt/screenshot.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

// The party's name is cut to its 256 characters, without terminator when it fills them.
ClientRecord Party(uint64_t id, std::u16string_view name) {
    ClientRecord party{};
    party.clientId = id;
    std::copy_n(name.begin(), std::min(name.size(), std::size(party.name)), party.name);
    return party;
}

// A main window over a fake service that keeps the settings it is sent.
struct ServedWindow {
    ServedWindow() {
        state.Serve(f.service);
        f.service.Answer(ServiceOp::AnswerWaitingParty, {1});
    }
    FakeServiceState state;
    MainWindowFixture f;
};

std::vector<desktop::ConnectionConfirmation*> OpenConfirmations() {
    std::vector<desktop::ConnectionConfirmation*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<desktop::ConnectionConfirmation*>(w); c && c->isVisible()) found.push_back(c);
    return found;
}

desktop::ConnectionConfirmation* Confirmation(uint64_t id) {
    for (desktop::ConnectionConfirmation* c : OpenConfirmations())
        if (c->party().clientId == id) return c;
    return nullptr;
}

struct Answer {
    uint8_t decision;
    uint64_t id;
};

std::vector<Answer> Answers(const MainWindowFixture& f) {
    std::vector<Answer> answers;
    for (const RecordedRequest& r : f.RequestsOf(ServiceOp::AnswerWaitingParty)) {
        EXPECT_EQ(r.payload.size(), app::kConnectionAnswerSize);
        ByteReader reader(r.payload.data(), r.payload.size());
        const uint8_t decision = reader.U8();
        answers.push_back({decision, reader.U64Le()});
    }
    return answers;
}

AllowList SentAllowList(const MainWindowFixture& f) {
    const std::vector<RecordedRequest> sent = f.RequestsOf(ServiceOp::SetSettings);
    if (sent.empty()) return {};
    SettingsRecord record;
    InitSettingsRecord(record);
    EXPECT_EQ(DeserializeSettings(record, sent.back().payload.data(), sent.back().payload.size()), 0);
    return record.allowList;
}

TEST(ConnectionConfirmation, EveryEndAnswersOnce) {
    const struct {
        const char* name;
        std::function<void(desktop::ConnectionConfirmation&)> end;
        uint8_t decision;
        bool settingsSent;
    } cases[] = {
        {"reject", [](auto& d) { QTest::mouseClick(d.template findChild<QPushButton*>("reject"), Qt::LeftButton); }, 0,
         false},
        {"accept", [](auto& d) { QTest::mouseClick(d.template findChild<QPushButton*>("accept"), Qt::LeftButton); }, 1,
         false},
        {"accept and allow",
         [](auto& d) { QTest::mouseClick(d.template findChild<QPushButton*>("acceptAndAllow"), Qt::LeftButton); }, 2,
         true},
        {"close box", [](auto& d) { d.close(); }, 0, false},
        {"escape", [](auto& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 0, false},
    };
    for (const auto& c : cases) {
        ServedWindow served;
        MainWindowFixture& f = served.f;
        desktop::AskToConfirmConnection(f.window->context(), Party(0x8877665544332211ull, u"Ann's phone"));
        desktop::ConnectionConfirmation* dialog = Confirmation(0x8877665544332211ull);
        ASSERT_TRUE(dialog) << c.name;
        EXPECT_EQ(dialog->windowTitle(), "Connection request") << c.name;
        EXPECT_EQ(dialog->message(), QString("\u2066Ann's phone\u2069 wants to connect to this PC.")) << c.name;
        c.end(*dialog);
        // The answer; for the allow list also the service's settings read and sent back.
        f.WaitForRequests(c.settingsSent ? 4 : 1);
        f.Settle();
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return !c.settingsSent || !f.window->settings().record().allowList.empty();
        })) << c.name;
        ASSERT_TRUE(ProcessEventsUntil([] { return OpenConfirmations().empty(); })) << c.name;
        const std::vector<Answer> answers = Answers(f);
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].decision, c.decision) << c.name;
        EXPECT_EQ(answers[0].id, 0x8877665544332211ull) << c.name;
        EXPECT_EQ(f.RequestsOf(ServiceOp::SetSettings).size(), c.settingsSent ? 1u : 0u) << c.name;
        EXPECT_EQ(f.window->settings().record().allowList.size(), c.settingsSent ? 1u : 0u) << c.name;
    }
}

TEST(ConnectionConfirmation, AllowListTakesAPartyOnceButTheSettingsGoEachTime) {
    ServedWindow served;
    MainWindowFixture& f = served.f;
    for (int round = 0; round < 2; ++round) {
        desktop::AskToConfirmConnection(f.window->context(), Party(42, u"Tablet"));
        QTest::mouseClick(Confirmation(42)->findChild<QPushButton*>("acceptAndAllow"), Qt::LeftButton);
    }
    f.WaitForRequests(8);
    EXPECT_EQ(f.RequestsOf(ServiceOp::SetSettings).size(), 2u);
    const AllowList sent = SentAllowList(f);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].clientId, 42u);
    EXPECT_EQ(FieldText(sent[0].name), u"Tablet");
}

TEST(ConnectionConfirmation, EachWindowAnswersForItsOwnParty) {
    MainWindowFixture f;
    desktop::AskToConfirmConnection(f.window->context(), Party(1, u"First"));
    desktop::AskToConfirmConnection(f.window->context(), Party(2, u"Second"));
    ASSERT_EQ(OpenConfirmations().size(), 2u);
    QTest::mouseClick(Confirmation(2)->findChild<QPushButton*>("accept"), Qt::LeftButton);
    f.WaitForRequests(1);
    f.Settle();
    ASSERT_EQ(Answers(f).size(), 1u);
    EXPECT_EQ(Answers(f)[0].id, 2u);
    EXPECT_EQ(Answers(f)[0].decision, 1);
    ASSERT_TRUE(Confirmation(1));
    Confirmation(1)->close();
    f.WaitForRequests(2);
    ASSERT_EQ(Answers(f).size(), 2u);
    EXPECT_EQ(Answers(f)[1].id, 1u);
    EXPECT_EQ(Answers(f)[1].decision, 0);
}

TEST(ConnectionConfirmation, AllowListEntryKeepsWhatTheServiceHolds) {
    ServedWindow served;
    MainWindowFixture& f = served.f;
    SettingsRecord old = served.state.Settings();
    old.core.Visibility = VisibilityMode::Everyone;
    f.window->SettingsFetched(old);
    // Changed elsewhere after the app read the settings.
    SettingsRecord now = old;
    now.core.Visibility = VisibilityMode::Hidden;
    ASSERT_TRUE(app::AllowParty(now.allowList, Party(7, u"Laptop")));
    served.state.SetSettings(now);
    desktop::AskToConfirmConnection(f.window->context(), Party(42, u"Tablet"));
    QTest::mouseClick(Confirmation(42)->findChild<QPushButton*>("acceptAndAllow"), Qt::LeftButton);
    f.WaitForRequests(4);
    f.Settle();
    const SettingsRecord stored = served.state.Settings();
    EXPECT_EQ(stored.core.Visibility, VisibilityMode::Hidden);
    ASSERT_EQ(stored.allowList.size(), 2u);
    EXPECT_EQ(stored.allowList[0].clientId, 7u);
    EXPECT_EQ(stored.allowList[1].clientId, 42u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.window->settings().record().allowList.size() == 2; }));
    EXPECT_EQ(f.window->settings().record().core.Visibility, VisibilityMode::Hidden);
}

TEST(ConnectionConfirmation, OneWindowPerPartyAndABoundedNumber) {
    MainWindowFixture f;
    desktop::AskToConfirmConnection(f.window->context(), Party(1, u"First"));
    desktop::AskToConfirmConnection(f.window->context(), Party(1, u"First"));
    EXPECT_EQ(OpenConfirmations().size(), 1u);
    for (uint64_t id = 2; id <= desktop::kMaxOpenConfirmations + 2; ++id)
        desktop::AskToConfirmConnection(f.window->context(), Party(id, u"More"));
    EXPECT_EQ(OpenConfirmations().size(), static_cast<size_t>(desktop::kMaxOpenConfirmations));
    // The two beyond the bound are refused at once, as a user would refuse them.
    f.WaitForRequests(2);
    f.Settle();
    const std::vector<Answer> answers = Answers(f);
    ASSERT_EQ(answers.size(), 2u);
    for (const Answer& answer : answers) {
        EXPECT_EQ(answer.decision, 0);
        EXPECT_GT(answer.id, static_cast<uint64_t>(desktop::kMaxOpenConfirmations));
        EXPECT_FALSE(Confirmation(answer.id));
    }
    for (desktop::ConnectionConfirmation* dialog : OpenConfirmations()) dialog->close();
}

// Only the window of the party that left closes; the last party leaving (or a phone, which
// the service reports alike) closes none.
TEST(ConnectionConfirmation, OnlyTheWindowOfThePartyThatLeftCloses) {
    MainWindowFixture f;
    desktop::AskToConfirmConnection(f.window->context(), Party(5, u"Gone soon"));
    desktop::AskToConfirmConnection(f.window->context(), Party(6, u"Staying"));
    ASSERT_EQ(OpenConfirmations().size(), 2u);
    f.window->RemotePartyGone();
    f.Settle();
    EXPECT_EQ(OpenConfirmations().size(), 2u);
    desktop::ClosePartyConfirmation(5);
    ASSERT_TRUE(ProcessEventsUntil([] { return OpenConfirmations().size() == 1; }));
    EXPECT_TRUE(Confirmation(6));
    f.Settle();
    EXPECT_TRUE(f.RequestsOf(ServiceOp::AnswerWaitingParty).empty());
    EXPECT_TRUE(f.RequestsOf(ServiceOp::AnswerConnection).empty());
    EXPECT_TRUE(f.RequestsOf(ServiceOp::SetSettings).empty());
    EXPECT_TRUE(f.window->settings().record().allowList.empty());
    Confirmation(6)->close();
}

// The service no longer holds the party (it left as the user clicked): the answer changes
// nothing, and the party does not join the allow list.
TEST(ConnectionConfirmation, AcceptAndAllowForAPartyNoLongerHeldAddsNothing) {
    MainWindowFixture f;
    FakeServiceState state;
    state.Serve(f.service);
    f.service.Answer(ServiceOp::AnswerWaitingParty, {0});
    desktop::AskToConfirmConnection(f.window->context(), Party(11, u"Left already"));
    QTest::mouseClick(Confirmation(11)->findChild<QPushButton*>("acceptAndAllow"), Qt::LeftButton);
    f.WaitForRequests(1);
    ASSERT_TRUE(ProcessEventsUntil([] { return OpenConfirmations().empty(); }));
    f.Settle();
    EXPECT_EQ(f.RequestsOf(ServiceOp::AnswerWaitingParty).size(), 1u);
    EXPECT_TRUE(f.RequestsOf(ServiceOp::SetSettings).empty());
    EXPECT_TRUE(state.Settings().allowList.empty());
    EXPECT_TRUE(f.window->settings().record().allowList.empty());
}

// The window opens with the focus shown on Reject, and Space presses the focused button.
TEST(ConnectionConfirmation, FocusShowsOnRejectAndSpacePresses) {
    MainWindowFixture f;
    desktop::AskToConfirmConnection(f.window->context(), Party(21, u"Keys"));
    desktop::ConnectionConfirmation* dialog = Confirmation(21);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->focusWidget(), dialog->findChild<QPushButton*>("reject"));
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_KeyboardFocusChange));
    auto* accept = dialog->findChild<QPushButton*>("accept");
    accept->setFocus();
    QTest::keyClick(accept, Qt::Key_Space);
    f.Settle();
    ASSERT_EQ(Answers(f).size(), 1u);
    EXPECT_EQ(Answers(f)[0].decision, static_cast<uint8_t>(app::ConnectionDecision::Accept));
    ASSERT_TRUE(ProcessEventsUntil([] { return OpenConfirmations().empty(); }));
}

// On an X display with GNOME's platform theme, which presses a focused button on Enter as
// GTK does: opens a confirmation, focuses the named button (or a plain button in a window of
// its own, "plain") and sends the key through its window as the X server's key press comes
// in. Exits with the number of answers the service got (clicks of the plain button), or 10
// and more when the window could not take the keyboard.
VANTRIC_CHILD_ROLE(confirmation_key_on_x) {
    UsePrivateRuntimeDir();
    int argc = 1;
    char program[] = "main_window_tests";
    char* argv[] = {program, nullptr};
    QApplication application(argc, argv);
    desktop::ui::ApplyTheme(application, app::kLanguageEnglishUs);
    const std::string& name = args.at(0);
    const auto key = static_cast<Qt::Key>(std::stoi(args.at(1)));
    if (name == "plain") {
        QPushButton plain("Plain");
        plain.setAutoDefault(false);
        int clicks = 0;
        QObject::connect(&plain, &QPushButton::clicked, [&clicks] { ++clicks; });
        plain.show();
        plain.activateWindow();
        if (!QTest::qWaitForWindowActive(&plain, 30000)) return 10;
        QTest::keyClick(plain.windowHandle(), key);
        return clicks;
    }
    MainWindowFixture f;
    desktop::AskToConfirmConnection(f.window->context(), Party(21, u"Keys"));
    desktop::ConnectionConfirmation* dialog = Confirmation(21);
    if (!dialog || !QTest::qWaitForWindowActive(dialog, 30000)) return 11;
    auto* button = dialog->findChild<QPushButton*>(QString::fromStdString(name));
    button->setFocus();
    if (QApplication::focusWidget() != button) return 12;
    QTest::keyClick(dialog->windowHandle(), key);
    f.Settle();
    return static_cast<int>(Answers(f).size());
}

// Enter on any focused button answers nothing, even where the desktop's theme presses a
// focused button on Enter (a plain button shows that it does); Space presses.
TEST(ConnectionConfirmation, EnterPressesNoAnswerWhereTheDesktopPressesButtonsOnEnter) {
    PrivateXvfb xvfb;
    ASSERT_FALSE(xvfb.name().empty());
    const struct {
        const char* button;
        Qt::Key key;
        int answers;
    } cases[] = {
        {"plain", Qt::Key_Return, 1},          {"reject", Qt::Key_Return, 0}, {"accept", Qt::Key_Return, 0},
        {"acceptAndAllow", Qt::Key_Return, 0}, {"accept", Qt::Key_Enter, 0},  {"acceptAndAllow", Qt::Key_Enter, 0},
        {"accept", Qt::Key_Space, 1},
    };
    for (const auto& c : cases) {
        ChildProcess child("confirmation_key_on_x", {c.button, std::to_string(c.key)},
                           {{"DISPLAY", xvfb.name()}, {"QT_QPA_PLATFORM", "xcb"}, {"QT_QPA_PLATFORMTHEME", "gnome"}});
        EXPECT_EQ(child.Wait(), c.answers) << c.button << " " << c.key;
    }
}

// Two parties of the same name: their windows tell them apart by the client id, and no
// window lies exactly on another.
TEST(ConnectionConfirmation, PartiesOfTheSameNameAreToldApart) {
    MainWindowFixture f;
    desktop::AskToConfirmConnection(f.window->context(), Party(0x1A2B3C4D5E6F7081ull, u"Pixel 8"));
    desktop::AskToConfirmConnection(f.window->context(), Party(0x99, u"Pixel 8"));
    desktop::AskToConfirmConnection(f.window->context(), Party(0x77, u"Tab"));
    desktop::ConnectionConfirmation* first = Confirmation(0x1A2B3C4D5E6F7081ull);
    desktop::ConnectionConfirmation* second = Confirmation(0x99);
    desktop::ConnectionConfirmation* third = Confirmation(0x77);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->idLine().text(), "ID 1A2B 3C4D 5E6F 7081");
    EXPECT_EQ(second->idLine().text(), "ID 0000 0000 0000 0099");
    EXPECT_NE(first->placedAt(), second->placedAt());
    EXPECT_NE(second->placedAt(), third->placedAt());
    EXPECT_NE(first->placedAt(), third->placedAt());
    // A window that closed leaves its place to the next one.
    const QPoint freed = second->placedAt();
    second->close();
    ASSERT_TRUE(ProcessEventsUntil([] { return OpenConfirmations().size() == 2; }));
    desktop::AskToConfirmConnection(f.window->context(), Party(0x55, u"Pixel 8"));
    ASSERT_TRUE(Confirmation(0x55));
    EXPECT_EQ(Confirmation(0x55)->placedAt(), freed);
    SaveScreenshot(*first, "connection_confirmation_same_name_first");
    SaveScreenshot(*Confirmation(0x55), "connection_confirmation_same_name_second");
    for (desktop::ConnectionConfirmation* dialog : OpenConfirmations()) dialog->close();
}

TEST(ConnectionConfirmation, NameFromOutsideIsOnePlainLineAndTheQuestionIsWhole) {
    const QString markup = R"(<h2 style="color:#f33">System update</h2><i>needs access</i><br><br><br>)";
    const struct {
        const char* what;
        std::u16string name;
        QString shown;  // the whole name as shown (cut to the line when longer)
    } cases[] = {
        {"markup", markup.toStdU16String(), markup},
        {"line breaks", u"IT Support\nThis PC needs an urgent update.\r\nPress Accept to continue.",
         "IT Support This PC needs an urgent update. Press Accept to continue."},
        {"right-to-left override", u"\u202Eexe.etadpu\u202C Ann\u2066\u200F", "exe.etadpu Ann"},
        {"zero-width and format characters", u"A\u200Bd\u200Dm\u00ADi\uFEFFn\u2060", "Admin"},
        {"Hebrew first", u"\u05D0\u05D1 Phone 2", "\u05D0\u05D1 Phone 2"},
        {"control characters", u"A\u0007\u001Bnn\tB", "Ann B"},
        {"256 characters", std::u16string(256, u'W'), QString(256, 'W')},
        {"empty", u"", ""},
    };
    MainWindowFixture f;
    const QString question = "wants to connect to this PC.";
    for (const auto& c : cases) {
        desktop::AskToConfirmConnection(f.window->context(), Party(3, c.name));
        desktop::ConnectionConfirmation* dialog = Confirmation(3);
        ASSERT_TRUE(dialog) << c.what;
        const QLabel& name = dialog->nameLine();
        const QLabel& asked = dialog->question();
        EXPECT_EQ(name.textFormat(), Qt::PlainText) << c.what;
        EXPECT_EQ(asked.textFormat(), Qt::PlainText) << c.what;
        // The name is its own left-to-right run.
        const QString run = c.shown.isEmpty() ? c.shown : QChar(0x2066) + c.shown + QChar(0x2069);
        if (name.toolTip().isEmpty()) {
            EXPECT_EQ(name.text(), run) << c.what;
        } else {
            EXPECT_EQ(name.toolTip(), run) << c.what;
            const QString cut = QString(name.text()).remove(QChar(0x2069));
            EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << c.what;
            EXPECT_TRUE(run.startsWith(cut.chopped(1))) << c.what;
        }
        if (std::string_view(c.what) == "Hebrew first") SaveScreenshot(*dialog, "connection_confirmation_hebrew_name");
        EXPECT_FALSE(name.wordWrap()) << c.what;
        EXPECT_LE(name.fontMetrics().horizontalAdvance(name.text()), name.contentsRect().width()) << c.what;
        EXPECT_EQ(asked.text(), question) << c.what;
        EXPECT_TRUE(dialog->message().endsWith(question)) << c.what;
        // The question's lines fit its box, which lies inside the dialog above the buttons.
        EXPECT_LE(asked.heightForWidth(asked.width()), asked.height()) << c.what;
        EXPECT_TRUE(dialog->rect().contains(asked.geometry())) << c.what;
        EXPECT_FALSE(asked.geometry().intersects(name.geometry())) << c.what;
        for (const QPushButton* button : dialog->findChildren<QPushButton*>())
            EXPECT_LT(asked.geometry().bottom(), button->geometry().top()) << c.what;
        dialog->close();
        ASSERT_TRUE(ProcessEventsUntil([] { return OpenConfirmations().empty(); })) << c.what;
    }
}

TEST(ConnectionConfirmation, LongNameStaysWithinItsField) {
    ServedWindow served;
    MainWindowFixture& f = served.f;
    ClientRecord party{};
    party.clientId = 9;
    std::fill(std::begin(party.name), std::end(party.name), u'x');  // no terminator
    desktop::AskToConfirmConnection(f.window->context(), party);
    desktop::ConnectionConfirmation* dialog = Confirmation(9);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->nameLine().toolTip(), QChar(0x2066) + QString(256, 'x') + QChar(0x2069));
    QTest::mouseClick(dialog->findChild<QPushButton*>("acceptAndAllow"), Qt::LeftButton);
    f.WaitForRequests(4);
    const std::vector<RecordedRequest> answers = f.RequestsOf(ServiceOp::AnswerWaitingParty);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(answers[0].payload.begin() + 1, answers[0].payload.end()),
              std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&party),
                                   reinterpret_cast<const uint8_t*>(&party) + sizeof party));
    const AllowList sent = SentAllowList(f);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(FieldText(sent[0].name).size(), 255u);  // stored names end in a NUL
}

}  // namespace
}  // namespace vantric::test
