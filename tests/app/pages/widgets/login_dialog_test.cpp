// The sign-in dialog against a fake service: the e-mail check as the user types, the
// service's answers shown as they are, one request per attempt, and the account web pages.
#include "app/desktop/pages/login_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "tests/app/pages/page_kit.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Sets both fields with setText only. The cases below show that the dialog re-checks on these
// changes without a textEdited signal.
void Type(desktop::LoginDialog& dialog, const QString& email, const QString& password) {
    dialog.findChild<QLineEdit*>("email")->setText(email);
    dialog.findChild<QLineEdit*>("password")->setText(password);
}

// Finds the dialog's sign-in button by its object name.
QPushButton* Login(desktop::LoginDialog& dialog) { return dialog.findChild<QPushButton*>("login"); }

TEST(LoginDialog, ChecksTheAddressAndPasswordAsTheUserTypes) {
    PageKit kit;
    desktop::LoginDialog dialog(kit.context(), "https://account.example");
    const struct {
        const char* email;
        QString password;
        const char16_t* statusKey;  // null: no status, Login enabled
    } cases[] = {
        {"", "pw", u"IDS_EMAIL_NULL"},
        {"a@b.c", "pw", nullptr},
        {"A@B.C", "pw", nullptr},
        {"a@bxc", "pw", u"IDS_EMAIL_FORMAT_ERROR"},
        {"a@b.c", "", u"IDS_PASSWORD_NULL"},
        {"a@b.c", QString(200, QChar(u'ä')), u"IDS_PASSWORD_TOO_LONG"},
    };
    for (const auto& c : cases) {
        // Typing "x" into both fields first makes each case a real change, even when it repeats
        // the previous case's values.
        Type(dialog, "x", "x");
        Type(dialog, c.email, c.password);
        EXPECT_EQ(dialog.statusText(), c.statusKey ? kit.Text(c.statusKey) : QString()) << c.email;
        EXPECT_EQ(Login(dialog)->isEnabled(), c.statusKey == nullptr) << c.email;
    }
    EXPECT_EQ(dialog.findChild<QLineEdit*>("email")->maxLength(), 254);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("password")->maxLength(), 254);
}

TEST(LoginDialog, ShowsTheServiceAnswer) {
    const struct {
        const char* name;
        std::optional<Bytes> reply;  // nullopt: the service is down
        bool closes;
        // The reply's first byte is 1 for success and 0 for failure, followed by an optional
        // NUL-terminated text. "invalid_user_credential" maps to a key, other text is shown as
        // sent, and an empty or absent text means check the connection.
        QString status;  // a key's text when it starts with IDS_
    } cases[] = {
        {"signed in", Bytes{1}, true, ""},
        {"invalid credential",
         [] {
             Bytes b{0};
             for (char c : std::string("invalid_user_credential")) b.push_back(c);
             b.push_back(0);
             return b;
         }(),
         false, "IDS_USER_CREDENTIAL_INVALID"},
        {"other text", Bytes{0, 'l', 'o', 'c', 'k', 'e', 'd', 0}, false, "locked"},
        {"cloud unreachable", Bytes{0, 0}, false, "IDS_CHECK_CONNECTION"},
        {"failure without text", Bytes{0}, false, "IDS_CHECK_CONNECTION"},
        {"service down", std::nullopt, false, "IDS_SERVICE_UNREACHABLE"},
    };
    for (const auto& c : cases) {
        // Cases without a reply build the kit with the service down.
        PageKit kit(c.reply.has_value());
        if (c.reply) kit.fake()->Answer(ServiceOp::Login, *c.reply);
        desktop::LoginDialog dialog(kit.context(), "https://account.example");
        dialog.show();
        Type(dialog, "me@example.org", "secret");
        QTest::mouseClick(Login(dialog), Qt::LeftButton);
        // The second click comes while the first request is in flight; exactly one request must
        // reach the fake.
        QTest::mouseClick(Login(dialog), Qt::LeftButton);
        // While signing in, the whole dialog is disabled and the progress bar is shown.
        EXPECT_FALSE(dialog.isEnabled()) << c.name;
        EXPECT_TRUE(dialog.findChild<QProgressBar*>("progress")->isVisible()) << c.name;
        ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog.signingIn(); }, std::chrono::seconds(30))) << c.name;
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.closes) << c.name;
        EXPECT_EQ(dialog.isVisible(), !c.closes) << c.name;
        if (!c.closes) {
            const QString expected =
                c.status.startsWith("IDS_") ? kit.Text(c.status.toStdU16String().c_str()) : c.status;
            EXPECT_EQ(dialog.statusText(), expected) << c.name;
            EXPECT_TRUE(dialog.isEnabled()) << c.name;
            EXPECT_FALSE(dialog.findChild<QProgressBar*>("progress")->isVisible()) << c.name;
        }
        if (kit.fake()) {
            ASSERT_EQ(kit.fake()->Requests().size(), 1u) << c.name;
            const Bytes payload = kit.fake()->Requests()[0].payload;
            EXPECT_EQ(payload.size(), 514u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data())), "me@example.org");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data()) + 15), "secret");
        }
    }
}

TEST(LoginDialog, OpensTheAccountPages) {
    PageKit kit;
    desktop::LoginDialog dialog(kit.context(), "https://account.example");
    // The "forgot" link appends /password/reset to the account address, and Register appends
    // /register.
    emit dialog.findChild<QLabel*>("forgot")->linkActivated("reset");
    QTest::mouseClick(dialog.findChild<QPushButton*>("register"), Qt::LeftButton);
    // A dialog whose base address is a file URL opens nothing, so only the two https lines are
    // recorded.
    desktop::LoginDialog unsafe(kit.context(), "file:///etc");
    QTest::mouseClick(unsafe.findChild<QPushButton*>("register"), Qt::LeftButton);
    EXPECT_EQ(kit.desktop.Lines(),
              (std::vector<std::string>{"execute open https://account.example/password/reset [] in ",
                                        "execute open https://account.example/register [] in "}));
}

}  // namespace
}  // namespace vantric::test
