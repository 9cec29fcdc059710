// The media player's picture timing: early pictures wait; late ones are shown late while the
// video catches up, and dropped only when it does not (or is far behind).
#include <gtest/gtest.h>

#include <limits>

#include "projector/player/picture_timing.h"

namespace {

using vantric::projector::PictureAction;
using vantric::projector::TimePicture;

// Checks TimePicture's choice for one picture over a table of cases. The choice rests on the
// picture's timestamp, the clock, the frame period and how late the previous picture was. A
// picture ahead of the clock waits. A picture near the clock is shown. Whether a late picture is
// shown or dropped depends on how late it is, how late the one before was and the period, as each
// case spells out. Clocks 20 s apart, in either direction, or a NaN clock show the picture at
// once.
TEST(PictureTiming, EarlyWaitsLateIsShownWhileCatchingUpElseDropped) {
    // Frame periods, in seconds.
    constexpr double k30Fps = 1.0 / 30;
    constexpr double k60Fps = 1.0 / 60;
    const struct {
        const char* what;
        double pts, clock, period, previousLate;
        PictureAction action;
    } cases[] = {
        {"20 ms early", 5.020, 5.0, k30Fps, 0, PictureAction::Wait},
        {"on time", 5.003, 5.0, k30Fps, 0, PictureAction::Show},
        {"a few ms late", 5.0, 5.004, k30Fps, 0, PictureAction::Show},
        {"30 ms late at 30 fps", 5.0, 5.030, k30Fps, 0.030, PictureAction::Show},
        {"30 ms late at 60 fps: within 40 ms", 5.0, 5.030, k60Fps, 0.030, PictureAction::Show},
        {"70 ms late after a slow decode, the one before on time", 5.0, 5.070, k30Fps, 0.005, PictureAction::Show},
        {"50 ms late, catching up from 70", 5.0, 5.050, k30Fps, 0.070, PictureAction::Show},
        {"50 ms late, the one before 45 ms: falling behind", 5.0, 5.050, k30Fps, 0.045, PictureAction::Drop},
        {"65 ms late, the one before 60 ms", 5.0, 5.065, k30Fps, 0.060, PictureAction::Drop},
        {"70 ms late at 12.5 fps: within its period", 5.0, 5.070, 0.08, 0.070, PictureAction::Show},
        {"200 ms late: too far to catch up", 5.0, 5.200, k30Fps, 0, PictureAction::Drop},
        {"clocks 20 s apart, picture behind", 5.0, 25.0, k30Fps, 0, PictureAction::Show},
        {"clocks 20 s apart, picture ahead", 25.0, 5.0, k30Fps, 0, PictureAction::Show},
        {"no clock", 5.0, std::numeric_limits<double>::quiet_NaN(), k30Fps, 0, PictureAction::Show},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TimePicture(c.pts, c.clock, c.period, c.previousLate).action, c.action);
    }
    // A Wait also gives its length: 20 ms for a picture 20 ms ahead of the clock.
    EXPECT_NEAR(TimePicture(5.020, 5.0, k30Fps, 0).waitSeconds, 0.020, 1e-9);
}

}  // namespace
