#include "app/viewer/viewer_sessions.h"

#include "app/viewer/viewer_session.h"
#include "app/viewer/viewer_ui.h"
#include "base/log.h"
#include "platform/process/memory_release.h"
#include "platform/sync/named_thread.h"

namespace vantric::viewer {

ViewerSessions::ViewerSessions(ViewerApp& app, std::string programFolder, ClientOptions options)
    : app_(app), options_(std::move(options)) {
    // Pictures get mappings of their own, handed back when freed: otherwise, once a large
    // picture was freed, later ones fill the arenas of each session's threads and stay.
    if (!platform::KeepLargeBlocksOutOfArenas())
        VLOG_WARN("viewer", "large blocks cannot be kept out of the heap arenas: sessions may grow the process");
    ui_ = std::make_unique<ViewerUi>(std::move(programFolder),
                                     [this](std::shared_ptr<ViewerSession> session) { OnClosed(std::move(session)); });
    reaper_ = platform::StartThread("viewer reaper", [this] { Reap(); });
}

ViewerSessions::~ViewerSessions() {
    ui_.reset();  // closes every window: each session is handed to the reaper
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (reaper_.joinable()) reaper_.join();
}

bool ViewerSessions::StartLanViewerSession(const LanHostRecord& host) {
    return Start("lan:" + host.hostId, &host, nullptr);
}

bool ViewerSessions::StartCloudViewerSession(const CloudHostRecord& host) {
    return Start("cloud:" + host.hostId, nullptr, &host);
}

bool ViewerSessions::Start(std::string target, const LanHostRecord* lan, const CloudHostRecord* cloud) {
    std::shared_ptr<ViewerSession> session;
    {
        std::lock_guard guard(lock_);
        for (const Entry& entry : entries_)
            if (entry.target == target) return false;
        session = std::make_shared<ViewerSession>(app_, lan, cloud, options_);
        entries_.push_back({std::move(target), session, false});
    }
    ui_->Open(std::move(session));
    return true;
}

void ViewerSessions::OnClosed(std::shared_ptr<ViewerSession> session) {
    {
        // The UI thread's reference ends here, under the lock, so the reaper always drops
        // the last one.
        std::lock_guard guard(lock_);
        for (Entry& entry : entries_) {
            if (entry.session != session) continue;
            entry.closed = true;
            entry.session = std::move(session);
            break;
        }
    }
    changed_.notify_all();
}

size_t ViewerSessions::count() {
    std::lock_guard guard(lock_);
    return entries_.size();
}

void ViewerSessions::Reap() {
    std::unique_lock lock(lock_);
    for (;;) {
        changed_.wait(lock, [this] {
            return stopping_ || std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.closed; });
        });
        std::vector<std::shared_ptr<ViewerSession>> closed;
        for (Entry& entry : entries_)
            if (entry.closed) closed.push_back(std::move(entry.session));
        std::erase_if(entries_, [](const Entry& e) { return e.closed; });
        if (closed.empty() && stopping_) return;
        // Destroyed outside the lock: a session's destruction waits for its threads.
        lock.unlock();
        const bool ended = !closed.empty();
        closed.clear();
        // Its threads' arenas hold the pictures and buffers they freed: handed back, so that
        // session after session the process does not grow.
        if (ended) platform::ReleaseFreeHeapMemory();
        lock.lock();
    }
}

}  // namespace vantric::viewer
