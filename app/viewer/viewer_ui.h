// The viewer's one UI thread: it owns SDL's video and every viewer window of the process,
// routes each window's events to it, draws every window each turn, and hands a session
// back once its window has closed.
//
// Threads: Open and the destructor on any thread; everything else on the UI thread, which
// starts with the first Open.
#pragma once

#include <atomic>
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
    ViewerUi(std::string programFolder, std::function<void(std::shared_ptr<ViewerSession>)> onClosed);
    // Ends every session that still has a window, closes the windows and ends the thread.
    ~ViewerUi();
    ViewerUi(const ViewerUi&) = delete;
    ViewerUi& operator=(const ViewerUi&) = delete;

    // Opens a window for the session on the UI thread.
    void Open(std::shared_ptr<ViewerSession> session);

private:
    void Run();

    const std::string programFolder_;
    const std::function<void(std::shared_ptr<ViewerSession>)> onClosed_;
    std::mutex lock_;
    std::vector<std::shared_ptr<ViewerSession>> pending_;  // guarded by lock_
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantric::viewer
