// Hands a call from a worker thread to the GUI thread. The call waits in a locked queue, and
// an event that carries nothing of ours tells the GUI thread to run what waits, so all the
// worker wrote before the hand-over is seen by the GUI thread through that lock. (Qt's event
// queue alone would also order them, but Qt is not built with ThreadSanitizer, which then
// cannot see the hand-over; a lambda queued with QMetaObject::invokeMethod is made in our code
// and run by Qt, out of its sight.)
#pragma once

#include <functional>

namespace vantric::desktop::ui {

// Runs call on the application's GUI thread; dropped when there is no application.
void RunOnGuiThread(std::function<void()> call);

}  // namespace vantric::desktop::ui
