// The settings page with the built QuorelService: a change made on the page is in the
// service's store after both the service and the page were started again.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "app/desktop/pages/settings_page.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "tests/support/app/recording_parts.h"
#include "tests/support/child_process.h"
#include "tests/support/qt/screenshot.h"
#include "tests/support/running_service.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

// The app's side: its pipe, the texts and the page, made anew for each start.
struct App {
    // Declared in dependency order: link is built on pipe, and context on link, texts and desktop;
    // page is created last, in the constructor, after the texts are loaded.
    PipeEndpoint pipe{kAppPipe, kServicePipe, PipeVariant::Vantric};
    app::ServiceLink link{pipe};
    app::LanguageText texts;
    RecordingDesktop desktop;
    desktop::PageServices context{link, texts, desktop, [](bool enable) { return enable; }, {}};
    std::unique_ptr<desktop::SettingsPage> page;

    // The 30 s wait for loaded() only records a failure, so a test going on after a timeout may
    // find an unfilled page.
    App() {
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        EXPECT_TRUE(texts.Load(std::string(VANTRIC_LANG_DIR) + "/en_us.lg"));
        page = std::make_unique<desktop::SettingsPage>(context, nullptr);
        page->resize(750, 480);
        page->show();
        EXPECT_TRUE(ProcessEventsUntil([&] { return page->loaded(); }, 30s));
    }
    // The page's child with this object name, or nullptr if it has none.
    template <typename T>
    T* Find(const char* name) {
        return page->findChild<T*>(name);
    }
};

// Clicks 6 pixels from the left edge at mid height rather than at QTest's default centre.
void ClickMark(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

TEST(SettingsPageWithService, ChangeIsStoredAcrossRestarts) {
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    // One data directory serves both runs of the service, so the second run reads what the first
    // one stored.
    TempDir data;
    ServiceSetup setup = DesktopAppServiceSetup(data.path());
    {
        RunningService service(setup);
        ASSERT_TRUE(service.WaitUntilReady(30s));
        App app;
        ASSERT_TRUE(app.Find<QLineEdit>("hostName")->isEnabled()) << "the page did not read the service's settings";
        EXPECT_TRUE(app.Find<QRadioButton>("conditional")->isChecked()) << "a fresh installation asks first";
        ClickMark(app.Find<QRadioButton>("blockAll"));
        ClickMark(app.Find<QCheckBox>("useAllowList"));
        ClickMark(app.Find<QRadioButton>("invisible"));
        app.Find<QLineEdit>("hostName")->setText("renamed-pc");
        // setText does not emit textEdited, so the signal is emitted by hand to stand for a user's
        // edit.
        emit app.Find<QLineEdit>("hostName")->textEdited("renamed-pc");
        app.page->Apply();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !app.page->applying(); }, 30s));
        // An empty status line is expected after a successful apply.
        EXPECT_EQ(app.page->statusText(), "");
        // SetSettings has no reply: wait until the service gives the new record back.
        ASSERT_TRUE(ProcessEventsUntil(
            [&] {
                // Polls the raw GetSettings reply and reads byte 12 as the connectivity mode;
                // blockAll plus useAllowList is expected to be stored as AllowListOnly.
                const auto blob = service.Request(static_cast<uint16_t>(ServiceOp::GetSettings));
                return blob && blob->size() > 13 &&
                       (*blob)[12] == static_cast<uint8_t>(ConnectivityMode::AllowListOnly);
            },
            20s));
    }
    // A new service process on the same setup and data directory, so the settings must come from
    // its store.
    RunningService service(setup);
    ASSERT_TRUE(service.WaitUntilReady(30s));
    App app;
    EXPECT_TRUE(app.Find<QRadioButton>("blockAll")->isChecked());
    EXPECT_TRUE(app.Find<QCheckBox>("useAllowList")->isChecked());
    EXPECT_TRUE(app.Find<QRadioButton>("invisible")->isChecked());
    EXPECT_EQ(app.Find<QLineEdit>("hostName")->text(), "renamed-pc");
    // The password field must hold a value, and one different from "parvix".
    EXPECT_FALSE(app.Find<QLineEdit>("password")->text().isEmpty());
    EXPECT_NE(app.Find<QLineEdit>("password")->text(), "parvix");
}

}  // namespace
}  // namespace vantric::test
