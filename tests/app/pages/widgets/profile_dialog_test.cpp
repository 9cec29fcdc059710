// The account dialog: Verify only for an unverified e-mail, and Log out that forgets the
// account only once the service was told.
#include "app/desktop/pages/profile_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "tests/app/pages/page_kit.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

// Builds the account fields, with only the verified flag varying.
app::AccountFields Account(bool verified) { return {"Ada Lovelace", "ada@example.org", verified}; }

TEST(ProfileDialog, VerifyShowsOnlyForAnUnverifiedAddress) {
    PageKit kit;
    for (const bool verified : {true, false}) {
        desktop::ProfileDialog dialog(kit.context(), Account(verified), "https://account.example", {});
        dialog.show();
        // Verify is visible only when the address is unverified. Clicking it opens the verify page
        // and leaves the dialog open; one line is recorded over both passes.
        EXPECT_EQ(dialog.findChild<QPushButton*>("verify")->isVisible(), !verified);
        EXPECT_EQ(dialog.findChild<QLabel*>("name")->text(), "Ada Lovelace");
        EXPECT_EQ(dialog.findChild<QLabel*>("email")->text(), "ada@example.org");
        if (!verified) QTest::mouseClick(dialog.findChild<QPushButton*>("verify"), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_EQ(kit.desktop.Lines(),
              std::vector<std::string>{"execute open https://account.example/email/verify [] in "});
}

TEST(ProfileDialog, LogOut) {
    for (const bool serviceUp : {true, false}) {
        PageKit kit(serviceUp);
        int signedOut = 0;
        desktop::ProfileDialog dialog(kit.context(), Account(true), "https://account.example", [&] { ++signedOut; });
        dialog.show();
        QPushButton* logOut = dialog.findChild<QPushButton*>("logout");
        QTest::mouseClick(logOut, Qt::LeftButton);
        // The button is disabled while the logout request is in flight, and the wait ends when it
        // comes back or the dialog hides.
        EXPECT_FALSE(logOut->isEnabled());
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return logOut->isEnabled() || !dialog.isVisible(); }, std::chrono::seconds(30)));
        // The sign-out callback runs only when the service took the request. With the service down
        // the dialog stays open, shows the unreachable text and keeps the account.
        EXPECT_EQ(signedOut, serviceUp ? 1 : 0);
        EXPECT_EQ(dialog.isVisible(), !serviceUp);
        EXPECT_EQ(dialog.statusText(), serviceUp ? QString() : kit.Text(u"IDS_SERVICE_UNREACHABLE"));
        if (serviceUp) {
            // Exactly one Logout request must reach the fake.
            EXPECT_EQ(kit.fake()->WaitForTypes(1, 20000),
                      std::vector<uint16_t>{static_cast<uint16_t>(ServiceOp::Logout)});
        }
    }
}

}  // namespace
}  // namespace vantric::test
