// One open remote-desktop view of one host: the link, the host's messages (sign-in, the
// stream, video, sound, cursor, monitors, rumble) and the state its window shows. The
// window itself (drawing, overlay, input) lives on the viewer's UI thread and reads the
// flags here; it never blocks on this object. Changes made on other threads wake the window.
//
// Threads: OnPeerMessage runs on the link's reader thread, OnPeerState on the reader or the
// library's thread; the window's calls (SubmitPassword, Send, the monitor choice) on the UI
// thread; the account-credential thread and the signalling thread are the session's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/viewer/client.h"
#include "app/viewer/monitor_list.h"
#include "common/media/packet_reassembler.h"
#include "common/playback/frame_mailbox.h"

namespace vantric {
class AudioStreamPlayer;
class ViewerDecoder;
}  // namespace vantric

namespace vantric::viewer {

// A cursor the host asked for and the window has not applied yet.
struct CursorRequest {
    uint32_t systemId = 0;  // a standard cursor by resource id; 0: the picture below
    std::vector<uint8_t> png;
    int32_t hotspotX = 0;
    int32_t hotspotY = 0;
};

// Pad rumble the host asked for: motor strengths 0-65535.
struct RumbleRequest {
    uint8_t pad = 0;
    uint16_t low = 0;   // large motor
    uint16_t high = 0;  // small motor
};

class ViewerSession {
public:
    static constexpr size_t kPasswordCapacity = 64;

    ViewerSession(ViewerApp& app, const LanHostRecord* lan, const CloudHostRecord* cloud, ClientOptions options);
    // Stops every thread that can still use the session or its link, then frees the rest.
    ~ViewerSession();
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    // Starts the signalling thread; a failed exchange sets connectFailed.
    void StartSignalling();
    // The host's message: type byte and the bytes after it; moreWaiting when other messages
    // have arrived behind it.
    void OnPeerMessage(uint8_t type, std::span<const uint8_t> payload, bool moreWaiting = false);
    void OnPeerState(int state);
    // Sends on the data channel; true when the message was queued.
    bool Send(std::span<const uint8_t> message) const;

    // Window side.
    // Sends the typed password's digest (asked of the service) for a sign-in.
    void SubmitPassword();
    char* passwordBuffer() { return password_; }
    // The quit was taken: marks the session ended and sends the stream's and the sound's
    // stop, once. Its window then closes and the owner destroys the session.
    void End();
    // Switch to monitor `index` unless it is the current one; true when a switch was sent.
    bool RequestMonitor(uint32_t index);
    // Removes a virtual monitor; leaving the current one also switches to monitor 0.
    void RemoveVirtualMonitor(uint32_t index);
    void AddVirtualMonitor();
    std::vector<MonitorRecord> monitors() const;
    MonitorRecord currentMonitor() const;
    DesktopRect desktop() const;
    std::optional<CursorRequest> TakeCursorRequest();
    std::optional<RumbleRequest> TakeRumbleRequest();
    FrameMailbox& mailbox() { return mailbox_; }
    // The window's wake-up, called (at most once until WakeTaken) after the session's state
    // changed on another thread or a picture was published; null once the window is gone.
    void SetWake(std::function<void()> wake);
    // The window took the wake-up; it reads the session's state after this.
    void WakeTaken() { wakeQueued_ = false; }
    // While the connecting spinner turns: waiting, and no popup that ends the session.
    bool ShowsSpinner() const { return waiting && !refusal && !connectFailed && !peerLost; }
    ViewerApp& app() { return app_; }

    // Set by other threads as single stores, read by the window every frame.
    std::atomic<bool> waiting{true};
    std::atomic<bool> ended{false};
    std::atomic<bool> quitRequested{false};  // the host stopped the stream
    std::atomic<bool> cursorHidden{false};
    std::atomic<bool> peerLost{false};
    std::atomic<bool> connectFailed{false};  // the signalling failed or the channel never opened
    std::atomic<uint8_t> refusal{0};         // the host's refusing sign-in status; 0: none
    std::atomic<bool> passwordPrompt{false};
    std::atomic<bool> wrongPassword{false};
    std::atomic<bool> clearPassword{false};  // the overlay wipes the typed text
    std::atomic<bool> monitorWindowOpen{false};
    std::atomic<bool> virtualMonitorRefused{false};  // the host did not add the last one asked for
    std::atomic<bool> signedIn{false};               // the host accepted: the pads can be announced

private:
    void OnScreenReply(std::span<const uint8_t> payload);
    void OnAudioReply(std::span<const uint8_t> payload);
    void OnInputReply(std::span<const uint8_t> payload);
    void OnVirtualMonitorAdded(std::span<const uint8_t> list);
    void OnSessionStatus(std::span<const uint8_t> payload);
    void OnVideo(std::span<const uint8_t> packet, bool moreWaiting);
    void OnCursor(std::span<const uint8_t> packet);
    void OnSignedIn();
    void SelectMonitor(uint32_t index);
    void SetMonitorList(std::span<const uint8_t> list);
    // Pictures larger than the host's largest monitor are refused (reader thread).
    void BoundPictures();
    void SendAccountCredential();
    // Sets the flag of a connection that ended, closing the password prompt.
    void EndWith(std::atomic<bool>& ending);
    void Wake();

    ViewerApp& app_;
    Client* link_ = nullptr;
    std::thread signalling_;
    std::thread accountThread_;
    std::atomic<bool> accountThreadRunning_{false};

    // Reader thread only.
    PacketReassembler videoPackets_;
    PacketReassembler cursorPackets_;
    std::unique_ptr<ViewerDecoder> decoder_;
    std::unique_ptr<AudioStreamPlayer> audio_;
    FrameMailbox mailbox_;

    mutable std::mutex lock_;  // guards what follows
    std::vector<MonitorRecord> monitors_;
    MonitorRecord current_;
    DesktopRect desktop_;
    std::optional<CursorRequest> cursor_;
    std::optional<RumbleRequest> rumble_;

    std::atomic<bool> channelOpened_{false};
    std::mutex wakeLock_;
    std::function<void()> wake_;  // guarded by wakeLock_
    std::atomic<bool> wakeQueued_{false};
    std::atomic<bool> endSent_{false};
    char password_[kPasswordCapacity] = {};  // UI thread
};

// The stream request the viewer sends after its sign-in: 49 bytes, the picture size from
// the setting ("2160p", "1440p", "720p", else 1080p) and the monitor's index.
std::vector<uint8_t> BuildViewerStreamRequest(std::u16string_view effect, uint8_t monitorIndex);

}  // namespace vantric::viewer
