// The desktop app's viewer sessions: one per host at a time, each with its window on the
// viewer's UI thread, destroyed on the reaper thread once its window has closed.
//
// Threads: Start* on any thread; the UI thread hands closed sessions to the reaper thread,
// which destroys them (their destruction waits for the session's own threads).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/viewer/client.h"
#include "app/viewer/host_records.h"

namespace vantric::viewer {

class ViewerSession;
class ViewerUi;

class ViewerSessions {
public:
    // programFolder holds fonts/ of the overlay; options go to every session's link.
    ViewerSessions(ViewerApp& app, std::string programFolder, ClientOptions options = {});
    // Ends every session and waits until all are destroyed.
    ~ViewerSessions();
    ViewerSessions(const ViewerSessions&) = delete;
    ViewerSessions& operator=(const ViewerSessions&) = delete;

    // Opens a session for the host; false when one for the same host (LAN: host id; cloud:
    // host id) is still open.
    bool StartLanViewerSession(const LanHostRecord& host);
    bool StartCloudViewerSession(const CloudHostRecord& host);
    // Sessions not destroyed yet.
    size_t count();

private:
    struct Entry {
        std::string target;
        std::shared_ptr<ViewerSession> session;
        bool closed = false;
    };

    bool Start(std::string target, const LanHostRecord* lan, const CloudHostRecord* cloud);
    void OnClosed(std::shared_ptr<ViewerSession> session);
    void Reap();

    ViewerApp& app_;
    const ClientOptions options_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;  // guarded by lock_
    bool stopping_ = false;       // guarded by lock_
    std::thread reaper_;
    std::unique_ptr<ViewerUi> ui_;
};

}  // namespace vantric::viewer
