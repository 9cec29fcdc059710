#include "projector/player/picture_timing.h"

#include <algorithm>
#include <cmath>

namespace vantric::projector {
namespace {

// Closer than this to its time, a picture is shown at once.
constexpr double kOnTimeSeconds = 0.005;
// A picture is dropped only when at least this late, also at high frame rates.
constexpr double kMinDropSeconds = 0.04;
// Later than this a picture is dropped: the sound would run ahead too long.
constexpr double kMaxCatchUpSeconds = 0.15;
// Beyond this the clocks are taken as unrelated and the picture is shown at once.
constexpr double kMaxSyncSeconds = 10.0;

}  // namespace

PictureTiming TimePicture(double pts, double clock, double framePeriod, double previousLate) {
    const double ahead = pts - clock;
    if (!std::isfinite(ahead) || std::abs(ahead) > kMaxSyncSeconds) return {PictureAction::Show, 0};
    if (ahead > kOnTimeSeconds) return {PictureAction::Wait, ahead};
    const double late = -ahead;
    const double tolerated = std::max(framePeriod, kMinDropSeconds);
    if (late <= tolerated) return {PictureAction::Show, 0};
    if (late > kMaxCatchUpSeconds) return {PictureAction::Drop, 0};
    const bool catchingUp = previousLate <= tolerated || late < previousLate;
    return {catchingUp ? PictureAction::Show : PictureAction::Drop, 0};
}

}  // namespace vantric::projector
