// The start-up splash, opaque (as on an X server without compositor) and translucent.
#include <gtest/gtest.h>

#include <cmath>

#include "app/desktop/ui/splash_screen.h"
#include "app/shell/language_file.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

TEST(SplashScreenshot, OpaqueAndTranslucent) {
    for (const bool translucent : {false, true}) {
        desktop::ui::SplashScreen splash("Launching...", app::kLanguageEnglishUs, translucent);
        const QImage shot = SaveScreenshot(splash, translucent ? "splash_translucent" : "splash");
        // 437 x 174 picture pixels, scaled (655 x 261 at 150 %).
        const qreal scale = splash.devicePixelRatioF();
        EXPECT_LE(std::abs(shot.width() - 437 * scale), 1.0);
        EXPECT_LE(std::abs(shot.height() - 174 * scale), 1.0);
    }
}

}  // namespace
}  // namespace vantric::test
