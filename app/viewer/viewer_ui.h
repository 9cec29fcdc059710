// The viewer's one UI thread: it owns SDL's video and every viewer window of the process,
// routes each window's events to it, lets each window draw when something in it changed,
// and hands a session back once its window has closed. It sleeps until an event comes: input,
// or a session's wake-up (a new picture, a message from the host), or the short turn while
// something on screen moves by itself.
//
// Threads: Open and the destructor on any thread; everything else on the UI thread, which
// starts with the first Open.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantric::viewer {

class ViewerSession;

class ViewerUi {
public:
    // onClosed gets each session after its window closed (or could not be made), on the UI
    // thread; it must not destroy the session there.
    // idleWaitMs: the longest sleep while nothing on screen moves by itself.
    ViewerUi(std::string programFolder, std::function<void(std::shared_ptr<ViewerSession>)> onClosed,
             int idleWaitMs = 250);
    // Ends every session that still has a window, closes the windows and ends the thread.
    ~ViewerUi();
    ViewerUi(const ViewerUi&) = delete;
    ViewerUi& operator=(const ViewerUi&) = delete;

    // Opens a window for the session on the UI thread.
    void Open(std::shared_ptr<ViewerSession> session);
    // Turns of the loop so far: each ends a wait for events.
    uint64_t turns() const { return turns_.load(); }

private:
    void Run();
    // Ends the UI thread's current wait; under lock_.
    void WakeLoop();

    const std::string programFolder_;
    const std::function<void(std::shared_ptr<ViewerSession>)> onClosed_;
    const int idleWaitMs_;
    // SDL's event type of a wake-up; 0 until registered and once the loop has ended (set
    // to 0 under lock_).
    std::atomic<uint32_t> wakeEvent_{0};
    std::atomic<uint64_t> turns_{0};
    std::mutex lock_;
    std::vector<std::shared_ptr<ViewerSession>> pending_;  // guarded by lock_
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantric::viewer
