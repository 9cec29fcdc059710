/*
 * Runs one viewer connection to a host. It owns the client link, its signalling thread, an
 * account-credential thread, the video decoder and the sound player. Link callbacks feed
 * OnPeerMessage, whose handlers set the public flags the UI reads (waiting, refusal,
 * passwordPrompt, ended and others), or fill the monitors, cursor and rumble requests under lock_,
 * and then wake the window. Sign-in comes first: the host's method list leads either to an account
 * credential sent from a worker thread or to the password prompt, and acceptance asks for the
 * stream, the sound format and the monitor list. Failures end through EndWith, the viewer's own
 * stop through End.
 */
#include "app/viewer/viewer_session.h"

#include <algorithm>
#include <cstring>

#include "app/viewer/host_answers.h"
#include "base/byte_io.h"
#include "base/json_util.h"
#include "base/log.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/peer_requests.h"
#include "common/peer/session_messages.h"
#include "common/peer/stream_config.h"
#include "common/playback/audio_stream_player.h"
#include "common/playback/viewer_decoder.h"
#include "platform/sync/named_thread.h"

namespace vantric::viewer {
namespace {

constexpr const char* kLog = "viewer session";
constexpr uint8_t kInput = static_cast<uint8_t>(PeerMsg::Input);
constexpr uint8_t kScreen = static_cast<uint8_t>(PeerMsg::Screen);
constexpr uint8_t kAudio = static_cast<uint8_t>(PeerMsg::Audio);
constexpr uint8_t kMouseReport = 0x00;
constexpr uint8_t kVirtualDisplay = 0x0A;
constexpr uint8_t kRumble = 0x01;
constexpr uint8_t kVirtualDisplayAdded = 0x05;
constexpr uint8_t kMonitorsChanged = 0x0B;
constexpr uint32_t kDigestReplyCapacity = 256;
constexpr uint32_t kCredentialReplyCapacity = 102400;

// Every status but waiting, accepted and a wrong password ends the sign-in: the known
// refusals with their own text, any other with the generic one.
bool IsRefusal(SignInStatus status) {
    return status != SignInStatus::AwaitingConfirmation && status != SignInStatus::Accepted &&
           status != SignInStatus::WrongPassword;
}

// A peer message of one category and subtype, with a short literal payload.
std::vector<uint8_t> Message(uint8_t category, uint8_t subtype, std::initializer_list<uint8_t> payload = {}) {
    return BuildPeerMessage(category, subtype, std::vector<uint8_t>(payload));
}

}  // namespace

// Starts from 1920x1080, so "1080p", an empty setting and any unknown one all ask for 1080p; only
// "2160p", "1440p" and "720p" change the size.
std::vector<uint8_t> BuildViewerStreamRequest(std::u16string_view effect, uint8_t monitorIndex) {
    StreamConfig config;
    config.monitorIndex = monitorIndex;
    config.standardCursorIds = 1;
    config.cursorMoveUpdates = 0;
    config.requestedWidth = 1920;
    config.requestedHeight = 1080;
    if (effect == u"2160p") {
        config.requestedWidth = 3840;
        config.requestedHeight = 2160;
    } else if (effect == u"1440p") {
        config.requestedWidth = 2560;
        config.requestedHeight = 1440;
    } else if (effect == u"720p") {
        config.requestedWidth = 1280;
        config.requestedHeight = 720;
    }
    const auto bytes = BuildStreamConfig(config);
    return {bytes.begin(), bytes.end()};
}

ViewerSession::ViewerSession(ViewerApp& app, const LanHostRecord* lan, const CloudHostRecord* cloud,
                             ClientOptions options)
    : app_(app) {
    // The mailbox wakes the window when the decoder publishes a picture, which is why video
    // messages do not call Wake themselves.
    mailbox_.SetOnPublish([this] { Wake(); });
    link_ = CreateClient(app, lan, cloud, std::move(options));
    link_->SetCallbacks([this](RtcPeer*, int state) { OnPeerState(state); },
                        [this](uint8_t type, std::span<const uint8_t> payload, bool moreWaiting) {
                            OnPeerMessage(type, payload, moreWaiting);
                        });
}

// The order matters. ended goes first so that late sound and video callbacks drop their data. The
// account thread is joined while the link still exists, since it sends over it. Signalling is
// stopped and joined before the client is destroyed, and the decoder and player are released only
// after that, so no link callback can reach them. The password bytes are zeroed last.
ViewerSession::~ViewerSession() {
    ended = true;
    if (accountThread_.joinable()) accountThread_.join();
    link_->StopSignalling();
    if (signalling_.joinable()) signalling_.join();
    DestroyClient(link_);  // no callback of the link runs after this
    audio_.reset();
    decoder_.reset();
    std::memset(password_, 0, sizeof password_);
}

void ViewerSession::StartSignalling() {
    signalling_ = platform::StartThread("viewer signal", [this] {
        // ConnectClient returning 0 is success; any other value ends the session as a failed
        // connection and wakes the window so that it shows it.
        if (ConnectClient(*link_) == 0) return;
        EndWith(connectFailed);
        Wake();
    });
    // A signalling thread that cannot start fails the session at once, without a wake.
    if (!signalling_.joinable()) EndWith(connectFailed);
}

void ViewerSession::EndWith(std::atomic<bool>& ending) {
    // The ending's popup replaces the password's: both are modal, and only one can be open.
    passwordPrompt = false;
    wrongPassword = false;
    clearPassword = true;
    ending = true;
}

void ViewerSession::SetWake(std::function<void()> wake) {
    std::lock_guard guard(wakeLock_);
    wake_ = std::move(wake);
    // The cleared flag lets the next Wake reach the new function.
    wakeQueued_ = false;
}

void ViewerSession::Wake() {
    // While wakeQueued_ is set, further Wakes return at once, which folds bursts of messages into
    // one wake. With no wake function set, the flag is cleared again so that the wake is not left
    // pending.
    if (wakeQueued_.exchange(true)) return;
    std::lock_guard guard(wakeLock_);
    if (wake_)
        wake_();
    else
        wakeQueued_ = false;
}

// True only when the link's Send returns 0.
bool ViewerSession::Send(std::span<const uint8_t> message) const { return link_->Send(message) == 0; }

void ViewerSession::OnPeerState(int state) {
    if (state == kRtcPeerOpen) channelOpened_ = true;
    // A channel that never opened is a failed connection, not an ended session.
    if (state == kRtcPeerClosed) EndWith(channelOpened_ ? peerLost : connectFailed);
    Wake();
}

void ViewerSession::OnPeerMessage(uint8_t type, std::span<const uint8_t> payload, bool moreWaiting) {
    // After its handler, each handled type but video and sound wakes the window; unknown types are
    // dropped without a wake. Sound plays only while the session has not ended and a player
    // exists.
    switch (static_cast<HostToPeerMsg>(type)) {
        case HostToPeerMsg::ScreenReply: OnScreenReply(payload); break;
        case HostToPeerMsg::AudioReply: OnAudioReply(payload); break;
        case HostToPeerMsg::InputReply: OnInputReply(payload); break;
        case HostToPeerMsg::Video:
            OnVideo(payload, moreWaiting);  // a picture wakes the window when it is published
            return;
        case HostToPeerMsg::SessionStatus: OnSessionStatus(payload); break;
        case HostToPeerMsg::AudioAdpcm:
        case HostToPeerMsg::AudioOpus:
            if (!ended && audio_) audio_->Play(payload.data(), payload.size());
            return;
        case HostToPeerMsg::Cursor: OnCursor(payload); break;
        default: return;
    }
    Wake();
}

void ViewerSession::OnScreenReply(std::span<const uint8_t> payload) {
    if (payload.empty()) return;
    switch (static_cast<ScreenReply>(payload[0])) {
        case ScreenReply::Started: {
            // A Started reply carries the monitor index in byte 1 and the decoder's flag in byte 2
            // (nonzero passes true); shorter replies are ignored. Each Started makes a new decoder
            // and gives it the picture bound from the known monitors.
            if (payload.size() < 3) return;
            waiting = false;
            SelectMonitor(payload[1]);
            decoder_ = std::make_unique<ViewerDecoder>(payload[2] != 0);
            BoundPictures();
            // A small move there and back makes the host send the cursor at once.
            Send(Message(kInput, kMouseReport, {0, 1, 0, 0}));
            Send(Message(kInput, kMouseReport, {0, 0xFF, 0, 0}));
            break;
        }
        // The host stopping the screen asks the window to quit.
        case ScreenReply::Stopped: quitRequested = true; break;
        case ScreenReply::Monitors: SetMonitorList(payload.subspan(1)); break;
        case ScreenReply::Switched:
            if (payload.size() >= 2) SelectMonitor(payload[1]);
            break;
        default: break;
    }
}

void ViewerSession::OnAudioReply(std::span<const uint8_t> payload) {
    // Only a LoopbackFormat reply is used. The codec follows IsRecentPeer: Opus for a recent peer,
    // IMA ADPCM otherwise, and the start message names the same codec so that the player and the
    // stream agree.
    if (payload.empty() || payload[0] != static_cast<uint8_t>(AudioReply::LoopbackFormat)) return;
    const std::optional<LoopbackFormat> format = ParseLoopbackFormat(payload.subspan(1));
    if (!format) {
        VLOG_WARN(kLog, "the host's sound format is not usable");
        return;
    }
    const bool recent = link_->IsRecentPeer();
    audio_ = std::make_unique<AudioStreamPlayer>(static_cast<int>(recent ? AudioCodec::Opus : AudioCodec::ImaAdpcm),
                                                 format->sampleRate, format->channels, 0, format->samplesPerPacket);
    Send(Message(kAudio,
                 static_cast<uint8_t>(recent ? PeerAudioMsg::StartLoopbackOpus : PeerAudioMsg::StartLoopbackAdpcm)));
}

void ViewerSession::OnInputReply(std::span<const uint8_t> payload) {
    if (payload.empty()) return;
    // Rumble uses byte 1 for the pad, byte 2 for the high motor and byte 3 for the low one, each
    // scaled from 0..255 to 0..65535 (128 gives 32896). A newer request replaces one the UI has
    // not yet taken.
    if (payload[0] == kRumble && payload.size() >= 4) {
        RumbleRequest rumble;
        rumble.pad = payload[1];
        rumble.low = static_cast<uint16_t>(static_cast<double>(payload[3]) * 65535.0 / 255.0);
        rumble.high = static_cast<uint16_t>(static_cast<double>(payload[2]) * 65535.0 / 255.0);
        std::lock_guard guard(lock_);
        rumble_ = rumble;
    } else if (payload[0] == kMonitorsChanged) {
        SetMonitorList(payload.subspan(1));
    } else if (payload[0] == kVirtualDisplayAdded) {
        OnVirtualMonitorAdded(payload.subspan(1));
    }
}

// The host's answer to an added virtual monitor: its monitors after the try (nothing when it
// could not list them). Without one more virtual monitor than before, the add was refused.
void ViewerSession::OnVirtualMonitorAdded(std::span<const uint8_t> list) {
    const auto virtualCount = [](const std::vector<MonitorRecord>& monitors) {
        return std::count_if(monitors.begin(), monitors.end(), [](const MonitorRecord& m) { return m.isVirtual; });
    };
    const auto before = virtualCount(monitors());
    const std::vector<MonitorRecord> after = ParseMonitorList(list);
    if (!after.empty()) SetMonitorList(list);
    // With one virtual monitor before, an answer listing two clears the refusal; an answer listing
    // one, or an empty answer, which also keeps the old list, sets it.
    virtualMonitorRefused = virtualCount(after) <= before;
}

void ViewerSession::OnVideo(std::span<const uint8_t> packet, bool moreWaiting) {
    // Video is dropped before Started has made a decoder and after the end. Packets are
    // reassembled, and only a complete unit is decoded, with moreWaiting passed on.
    if (ended || !decoder_) return;
    const uint8_t* unit = nullptr;
    size_t length = 0;
    if (videoPackets_.Push(packet.data(), packet.size(), unit, length) == PacketReassembler::kUnitReady)
        decoder_->DecodeUnit(unit, length, mailbox_, moreWaiting);
}

void ViewerSession::OnCursor(std::span<const uint8_t> packet) {
    const uint8_t* unit = nullptr;
    size_t length = 0;
    if (cursorPackets_.Push(packet.data(), packet.size(), unit, length) != PacketReassembler::kUnitReady) return;
    const std::optional<CursorUpdate> update = ParseCursorRecord(std::span<const uint8_t>(unit, length));
    if (!update) return;
    // Visibility is taken from every record. A record with cursor id 0 and no image changes
    // nothing else; otherwise the system id, plus the image and hotspot when present, replace any
    // pending request.
    cursorHidden = !update->visible;
    if (update->cursorId == 0 && !update->hasImage) return;
    CursorRequest request;
    request.systemId = update->cursorId;
    if (update->hasImage) {
        request.png.assign(update->image.begin(), update->image.end());
        request.hotspotX = update->hotspotX;
        request.hotspotY = update->hotspotY;
    }
    std::lock_guard guard(lock_);
    cursor_ = std::move(request);
}

void ViewerSession::OnSessionStatus(std::span<const uint8_t> payload) {
    if (payload.empty()) return;
    // Accepted signs in. WrongPassword keeps the prompt open and marks the error. Any refusal ends
    // the waiting and the prompt and keeps the raw status byte for the overlay's refusal text.
    if (payload[0] == kSessionStatusSubtype) {
        if (payload.size() < 2) return;
        const auto status = static_cast<SignInStatus>(payload[1]);
        if (status == SignInStatus::Accepted) OnSignedIn();
        if (status == SignInStatus::WrongPassword) {
            wrongPassword = true;
            clearPassword = true;  // the next try is typed afresh, not appended
        }
        if (IsRefusal(status)) {
            waiting = false;
            passwordPrompt = false;
            clearPassword = true;
            refusal = payload[1];
        }
        return;
    }
    // A method list follows the subtype byte. The account credential wins when the host offers it
    // and the app is signed in; otherwise the password prompt opens if the host offers a password;
    // otherwise nothing happens.
    if (payload[0] != kSessionMethodsSubtype || payload.size() < 2) return;
    bool account = false;
    bool password = false;
    for (uint8_t method : payload.subspan(1)) {
        account |= method == static_cast<uint8_t>(SignInMethod::AccountCredential);
        password |= method == static_cast<uint8_t>(SignInMethod::Password);
    }
    if (account && app_.SignedIn()) {
        // Only one account thread runs at a time: method lists that arrive while it runs are
        // ignored, and a finished thread is joined before a new one starts. If the new thread
        // cannot start, the flag is cleared so that a later list can try again.
        if (accountThreadRunning_) return;
        if (accountThread_.joinable()) accountThread_.join();
        accountThreadRunning_ = true;
        accountThread_ = platform::StartThread("viewer account", [this] {
            SendAccountCredential();
            accountThreadRunning_ = false;
        });
        if (!accountThread_.joinable()) accountThreadRunning_ = false;
    } else if (password) {
        passwordPrompt = true;
    }
}

void ViewerSession::OnSignedIn() {
    passwordPrompt = false;
    wrongPassword = false;
    clearPassword = true;
    signedIn = true;
    // The stream is asked for the current monitor with the app's picture size setting, then the
    // sound format and the monitor list are requested.
    Send(BuildViewerStreamRequest(app_.RemoteDesktopEffect(), static_cast<uint8_t>(currentMonitor().index)));
    Send(Message(kAudio, static_cast<uint8_t>(PeerAudioMsg::GetLoopbackFormat)));
    Send(Message(kScreen, static_cast<uint8_t>(PeerScreenMsg::ListMonitors)));
}

void ViewerSession::SendAccountCredential() {
    // The service returns the credential as JSON with id, user_id and code; a failed request, a
    // reply under 2 bytes, or JSON that is not an object or lacks any of the three keys sends
    // nothing.
    const std::optional<std::vector<uint8_t>> reply =
        app_.RequestService(ServiceOp::GetCredential, {}, kCredentialReplyCapacity);
    if (!reply || reply->size() < 2) return;
    const std::optional<Json::Value> json =
        ParseJson(std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()));
    if (!json || !json->isObject() || !json->isMember("id") || !json->isMember("user_id") || !json->isMember("code"))
        return;
    Send(BuildAccountCredential(GetJsonUInt(*json, "user_id"), GetJsonUInt(*json, "id"), GetJsonString(*json, "code")));
}

void ViewerSession::SubmitPassword() {
    // The typed text, up to its first NUL and at most the buffer's size, is hashed by the service,
    // and only the digest goes to the host; nothing is sent if hashing fails.
    const size_t n = strnlen(password_, sizeof password_);
    const std::optional<std::vector<uint8_t>> digest = app_.RequestService(
        ServiceOp::HashSha256, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(password_), n),
        kDigestReplyCapacity);
    if (!digest) return;
    Send(BuildPassword(*digest));
}

void ViewerSession::End() {
    // Only the first call sends the stop messages. ended is set before they go, so media that
    // arrives meanwhile is dropped.
    if (endSent_.exchange(true)) return;
    ended = true;
    Send(Message(kScreen, static_cast<uint8_t>(PeerScreenMsg::Stop)));
    Send(Message(kAudio, static_cast<uint8_t>(PeerAudioMsg::StopLoopback)));
}

void ViewerSession::SelectMonitor(uint32_t index) {
    std::lock_guard guard(lock_);
    // An index missing from the list leaves the current monitor as it was.
    for (const MonitorRecord& m : monitors_)
        if (m.index == index) current_ = m;
}

void ViewerSession::SetMonitorList(std::span<const uint8_t> list) {
    std::vector<MonitorRecord> monitors = ParseMonitorList(list);
    {
        std::lock_guard guard(lock_);
        desktop_ = DesktopAround(monitors);
        for (const MonitorRecord& m : monitors)
            if (m.index == current_.index) current_ = m;
        monitors_ = std::move(monitors);
    }
    BoundPictures();
}

void ViewerSession::BoundPictures() {
    if (!decoder_) return;
    int width = 0;
    int height = 0;
    // The bound is the widest width and the tallest height over all monitors, possibly from
    // different ones: 1920x1200 and 2560x1080 give 2560x1200. An empty list leaves the decoder's
    // bound unchanged.
    for (const MonitorRecord& m : monitors()) {
        width = std::max(width, m.right - m.left);
        height = std::max(height, m.bottom - m.top);
    }
    if (width > 0 && height > 0) decoder_->SetMonitorBound(width, height);
}

bool ViewerSession::RequestMonitor(uint32_t index) {
    // False, and nothing sent, when the monitor is already current. True means only that the
    // request went out; the switch happens when the host's Switched reply arrives.
    if (currentMonitor().index == index) return false;
    Send(Message(kScreen, static_cast<uint8_t>(PeerScreenMsg::SwitchMonitor), {static_cast<uint8_t>(index)}));
    return true;
}

void ViewerSession::RemoveVirtualMonitor(uint32_t index) {
    // The remove message carries no index. When the monitor being removed is current, a switch to
    // index 0 is asked for as well.
    Send(Message(kInput, kVirtualDisplay, {1}));
    if (currentMonitor().index == index)
        Send(Message(kScreen, static_cast<uint8_t>(PeerScreenMsg::SwitchMonitor), {0}));
}

void ViewerSession::AddVirtualMonitor() {
    // The refusal is cleared before the request, so the overlay shows only the outcome of this
    // try.
    virtualMonitorRefused = false;
    Send(Message(kInput, kVirtualDisplay, {0}));
}

std::vector<MonitorRecord> ViewerSession::monitors() const {
    std::lock_guard guard(lock_);
    return monitors_;
}

MonitorRecord ViewerSession::currentMonitor() const {
    std::lock_guard guard(lock_);
    return current_;
}

DesktopRect ViewerSession::desktop() const {
    std::lock_guard guard(lock_);
    return desktop_;
}

std::optional<CursorRequest> ViewerSession::TakeCursorRequest() {
    std::lock_guard guard(lock_);
    // Each pending request is handed over once and then cleared, so the UI acts on it a single
    // time.
    return std::exchange(cursor_, std::nullopt);
}

std::optional<RumbleRequest> ViewerSession::TakeRumbleRequest() {
    std::lock_guard guard(lock_);
    return std::exchange(rumble_, std::nullopt);
}

}  // namespace vantric::viewer
