// The start-up splash: its size and transparency, the caption, the drag zone, and closing
// only when the service check says so, from another thread.
#include "app/desktop/ui/splash_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <thread>

#include "app/desktop/ui/theme.h"
#include "app/shell/language_file.h"
#include "tests/app/desktop_ui/widgets/pixels.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using desktop::ui::SplashScreen;

// Returns the first visible splash among the top-level widgets, or null. ShowSplashScreen hands
// back only a close function, so this is how the test reaches the splash, and a hidden splash
// counts as gone.
SplashScreen* FindSplash() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* splash = qobject_cast<SplashScreen*>(widget); splash && splash->isVisible()) return splash;
    }
    return nullptr;
}

// A translucent splash takes the picture's 437 x 174 size, and its grab keeps the picture's
// transparent corners while the lower middle is opaque.
TEST(SplashScreen, TranslucentSplashIsThePictureWithTransparentCorners) {
    SplashScreen splash("Launching...", app::kLanguageEnglishUs, true);
    EXPECT_EQ(splash.size(), QSize(437, 174));
    const QImage image = GrabImage(splash);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(436, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(218, 150)), 255);
}

// Without translucency the grab is opaque everywhere, so the shape comes from the window mask: the
// corner lies outside it and the centre inside.
TEST(SplashScreen, OpaqueSplashIsCutToThePictureShape) {
    SplashScreen splash("Launching...", app::kLanguageEnglishUs, false);
    EXPECT_EQ(qAlpha(GrabImage(splash).pixel(0, 0)), 255);
    EXPECT_FALSE(splash.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(splash.mask().contains(QPoint(218, 87)));
}

TEST(SplashScreen, CaptionIsDrawnInItsColourInsideItsRectangle) {
    SplashScreen splash("Launching...", app::kLanguageEnglishUs, true);
    EXPECT_EQ(splash.caption().text(), QString("Launching..."));
    const QImage image = GrabImage(splash);
    // Every pixel within 8 per channel of the caption colour must fall inside this rectangle, and
    // at least one such pixel must exist.
    const QRect caption(192, 78, 258, 38);
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (SameRgb(image.pixel(x, y), desktop::ui::kSplashCaptionColor, 8)) {
                ++found;
                EXPECT_TRUE(caption.contains(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_GT(found, 0);
}

// Rows 0 through 66 start a drag and rows from 67 down do not; x plays no part in these checks.
TEST(SplashScreen, DragsOnlyByItsUpper67Pixels) {
    EXPECT_TRUE(SplashScreen::InDragZone(QPoint(100, 0)));
    EXPECT_TRUE(SplashScreen::InDragZone(QPoint(100, 66)));
    EXPECT_FALSE(SplashScreen::InDragZone(QPoint(100, 67)));
    EXPECT_FALSE(SplashScreen::InDragZone(QPoint(100, 150)));
}

// The returned function is the only way to take the splash down. It is called here from another
// thread, and the close is carried out later by the event loop. That is why the test processes
// events until no visible splash remains.
TEST(SplashScreen, StaysUpUntilTheServiceCheckClosesItFromItsThread) {
    const std::function<void()> close = desktop::ui::ShowSplashScreen("Launching...", app::kLanguageEnglishUs, false);
    SplashScreen* splash = FindSplash();
    ASSERT_NE(splash, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(splash));
    // The splash is centred horizontally on its own screen.
    const QRect screen = splash->screen()->geometry();
    EXPECT_EQ(splash->geometry().center().x(), screen.center().x());

    // A false return means the close was refused. Processing events afterwards confirms the
    // refusal holds and the same splash is still showing.
    EXPECT_FALSE(splash->close()) << "the user cannot close it during the check";
    QCoreApplication::processEvents();
    EXPECT_EQ(FindSplash(), splash);

    std::thread check(close);
    check.join();
    EXPECT_TRUE(ProcessEventsUntil([] { return FindSplash() == nullptr; }));
}

}  // namespace
}  // namespace vantric::test
