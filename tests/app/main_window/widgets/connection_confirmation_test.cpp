// The incoming-connection confirmation against a fake service: each way of ending it
// answers once (closing rejects), the allow list takes a party once, several windows answer
// for their own party, and a long name stays within its bounds.
#include "app/desktop/connection_confirmation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/shell/connection_answer.h"
#include "base/byte_io.h"
#include "base/utf16.h"
#include "common/settings/settings_blob.h"
#include "tests/app/main_window/main_window_fixture.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

ClientRecord Party(uint64_t id, std::u16string_view name) {
    ClientRecord party{};
    party.clientId = id;
    CopyToField(party.name, name);
    return party;
}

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
    for (const RecordedRequest& r : f.RequestsOf(ServiceOp::AnswerConnection)) {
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
        MainWindowFixture f;
        desktop::AskToConfirmConnection(f.window->context(), Party(0x8877665544332211ull, u"Ann's phone"));
        desktop::ConnectionConfirmation* dialog = Confirmation(0x8877665544332211ull);
        ASSERT_TRUE(dialog) << c.name;
        EXPECT_EQ(dialog->windowTitle(), "Connection request") << c.name;
        EXPECT_EQ(dialog->message(), "Ann's phone wants to connect to this PC.") << c.name;
        c.end(*dialog);
        f.WaitForRequests(c.settingsSent ? 2 : 1);
        f.Settle();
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
    MainWindowFixture f;
    for (int round = 0; round < 2; ++round) {
        desktop::AskToConfirmConnection(f.window->context(), Party(42, u"Tablet"));
        QTest::mouseClick(Confirmation(42)->findChild<QPushButton*>("acceptAndAllow"), Qt::LeftButton);
    }
    f.WaitForRequests(4);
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

TEST(ConnectionConfirmation, LongNameStaysWithinItsField) {
    MainWindowFixture f;
    ClientRecord party{};
    party.clientId = 9;
    std::fill(std::begin(party.name), std::end(party.name), u'x');  // no terminator
    desktop::AskToConfirmConnection(f.window->context(), party);
    desktop::ConnectionConfirmation* dialog = Confirmation(9);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->message(), QString(256, 'x'));
    QTest::mouseClick(dialog->findChild<QPushButton*>("acceptAndAllow"), Qt::LeftButton);
    f.WaitForRequests(2);
    const std::vector<RecordedRequest> answers = f.RequestsOf(ServiceOp::AnswerConnection);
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
