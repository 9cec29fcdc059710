// When the media player shows a decoded picture, against the clock the video follows (the
// sound's). An early picture waits for its time. A late one is shown late when the video
// catches up by itself: after one slow decode or drawing the next pictures come faster than
// their times. It is dropped, to keep the picture with the sound, only when it is later than
// a frame period (and 40 ms) and the video does not catch up (the picture before was as late
// or later), or when it is so late that catching up would take long.
#pragma once

namespace vantric::projector {

enum class PictureAction { Wait, Show, Drop };

struct PictureTiming {
    PictureAction action = PictureAction::Show;
    double waitSeconds = 0;  // Wait: until the picture's time
};

// pts and clock in seconds; framePeriod: this picture's duration; previousLate: how late the
// picture before was when it was timed (seconds, 0 or less when on time or after a seek).
PictureTiming TimePicture(double pts, double clock, double framePeriod, double previousLate);

}  // namespace vantric::projector
