// The host's watcher of its peers and its start-up workers: input devices and check-in.
#include "base/log.h"
#include "base/utf16.h"
#include "common/protocol/app_msg.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"
#include "service/remote/peers/peer_host.h"

namespace vantric::service {
namespace {

// Opening the input devices is tried up to five times, one second apart, unless the stop event
// cuts a wait short.
constexpr int kInputDeviceAttempts = 5;
constexpr int kInputDeviceRetryMs = 1000;
// The pause between check-in attempts while the cloud is unreachable or unconfigured: 30 s.
constexpr int kCheckInRetryMs = 30000;
// Longer aliases are cut to 259 characters before being saved as the host name.
constexpr size_t kMaxHostNameChars = 260;

// Only these two check-in results count as unreachable and lead to another attempt; any other
// result ends the retry loop.
bool CloudUnreachable(int32_t result) { return result == 6 || result == 7; }

// Starts `body` as `slot` unless that thread runs already.
bool StartOnce(std::mutex& lock, std::thread& slot, const char* name, std::function<void()> body) {
    std::lock_guard guard(lock);
    // A joinable slot means the thread was started and not yet joined, so a second start is
    // refused. Once Stop has joined it, the slot can be started again.
    if (slot.joinable()) return false;
    slot = platform::StartThread(name, std::move(body));
    return slot.joinable();
}

}  // namespace

bool PeerHost::StartPeerWatch() {
    // The watcher waits on both events, so it refuses to start without either of them.
    if (!context_.peerListEvent || !context_.dataChannelEvent) {
        VLOG_ERROR("peers", "peer watcher needs the peer-list and data-channel events");
        return false;
    }
    return StartOnce(threadsLock_, watchThread_, "peer watch", [this] { PeerWatchThread(); });
}

bool PeerHost::StartCheckInRetry() {
    return StartOnce(threadsLock_, checkInThread_, "check-in", [this] { CheckInRetryThread(); });
}

bool PeerHost::StartOpenInputDevices() {
    // exchange sets the flag and returns its old value, so concurrent callers get only one start.
    // The flag is cleared again when Start fails or when the thread finishes.
    if (inputDevicesRunning_.exchange(true)) return false;
    if (inputDevices_.Start("input devices", [this] { OpenInputDevicesThread(); })) return true;
    inputDevicesRunning_ = false;
    return false;
}

void PeerHost::Stop() {
    // The stop event is set first because it wakes the watcher and the waits of the check-in and
    // input-device retries. Only then are those threads joined and the detached workers awaited,
    // before the reaper and the projector stop.
    stopEvent_.Set();
    {
        std::lock_guard guard(threadsLock_);
        for (std::thread* t : {&watchThread_, &checkInThread_})
            if (t->joinable()) t->join();
    }
    inputDevices_.Wait();
    std::unique_lock guard(workersLock_);
    // Waits until RunWorker's counter drops to zero.
    workersDone_.wait(guard, [this] { return workers_ == 0; });
    guard.unlock();
    reaper_.Stop();
    projector_.Stop();
}

void PeerHost::PeerWatchThread() {
    for (;;) {
        // The index follows the list order: 0 is the peer-list event, 1 the data-channel event and
        // 2 stop; a negative value is a failed wait.
        const int index = platform::WaitAny({*context_.peerListEvent, *context_.dataChannelEvent, stopEvent_},
                                            platform::kWaitForever);
        if (index < 0 || index == 2) return;
        // Only the data-channel event prunes LAN records and reports the peer list to the app.
        // After either event, the watcher checks whether any peer remains.
        if (index == 1) {
            context_.lanPeers->PruneLanPeers([this](uint64_t peerId, std::chrono::steady_clock::time_point registered) {
                return KeepLanRecord(peerId, registered);
            });
            SendPeersInfo();
        }
        const size_t lan = context_.lanPeers->LanPeerCount();
        const size_t connected = context_.channel->ConnectedPeerCount();
        // While any LAN record or connected peer is left nothing more happens. Each event that
        // finds both counts at zero tells the app of the disconnect and unplugs the pads the
        // settings name.
        if (lan + connected != 0) continue;
        SendToApp(static_cast<uint16_t>(AppMsg::ClientDisconnected), {});
        const SettingsRecord settings = Settings();
        if (settings.core.bUnplugXboxWhenDisconnect) context_.pads->UnplugXboxPads();
        if (settings.core.bUnplugDinputWhenDisconnect) context_.pads->SwitchOffVJoyDevices();
        if (settings.core.bUnplugDSUWhenDisconnect) context_.pads->DestroyDsuServer();
    }
}

bool PeerHost::KeepLanRecord(uint64_t peerId, std::chrono::steady_clock::time_point registered) {
    // An open channel always keeps the record. Otherwise a record older than kLanPeerOpenTimeout
    // goes, and a younger one stays unless its id ended at or after registration. For example,
    // registered at 10 s and ended at 12 s: 12 < 10 is false, so the record is dropped.
    if (context_.channel->IsOpen(peerId)) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - registered > kLanPeerOpenTimeout) return false;
    std::lock_guard guard(endedLock_);
    const auto ended = endedPeers_.find(peerId);
    return ended == endedPeers_.end() || ended->second < registered;
}

void PeerHost::NotePeerEnded(uint64_t peerId) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(endedLock_);
    // An end older than the open time-out decides nothing: records that old go anyway.
    std::erase_if(endedPeers_, [now](const auto& entry) { return now - entry.second > kLanPeerOpenTimeout; });
    // A later end of the same id overwrites the earlier one.
    endedPeers_[peerId] = now;
}

void PeerHost::OpenInputDevicesThread() {
    // With no input target set there is nothing to retry, so the thread only clears its flag.
    if (!input_.load()) {
        VLOG_WARN("peers", "input devices cannot be opened: no input part");
    } else {
        for (int attempt = 1; attempt <= kInputDeviceAttempts; ++attempt) {
            if (Input().OpenInputDevices()) break;
            VLOG_WARN("peers", "opening the input devices failed (attempt %d of %d)", attempt, kInputDeviceAttempts);
            // A signalled stop event ends the retries at once; a timeout moves on to the next
            // attempt.
            if (stopEvent_.Wait(kInputDeviceRetryMs) == platform::WaitStatus::Signalled) break;
        }
    }
    // Cleared on every exit path, so StartOpenInputDevices can run the thread again later.
    inputDevicesRunning_ = false;
}

void PeerHost::CheckInRetryThread() {
    bool unconfiguredSaid = false;
    for (;;) {
        // Without a configured cloud service there is nobody to ask; the region may still
        // change to one that has a service.
        if (!Cloud().ServiceConfigured()) {
            // The flag keeps this notice to a single log line however long the service stays
            // unconfigured.
            if (!unconfiguredSaid) VLOG_INFO("peers", "no cloud service is configured (QUOREL_API_HOST); no check-in");
            unconfiguredSaid = true;
        } else if (CloudUnreachable(Cloud().CheckInWithStoredTokens())) {
            VLOG_INFO("peers", "cloud unreachable; checking in again in %d s", kCheckInRetryMs / 1000);
        } else {
            break;
        }
        if (stopEvent_.Wait(kCheckInRetryMs) == platform::WaitStatus::Signalled) return;
    }
    const ConnectionRecord connection = Cloud().Connection();
    const std::string_view alias = RecordText(connection.alias);
    // After check-in, the account's alias becomes the host name only when one exists and a saver
    // was provided.
    if (alias.empty() || !context_.saveHostName) return;
    std::u16string name = Utf8ToUtf16(alias);
    if (name.size() >= kMaxHostNameChars) name.resize(kMaxHostNameChars - 1);
    // Saved only when it differs from the current setting, so repeated check-ins do not rewrite
    // the same name.
    if (name != FieldText(Settings().core.szHostName)) context_.saveHostName(name);
}

}  // namespace vantric::service
