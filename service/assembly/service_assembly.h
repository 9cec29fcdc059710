// The assembled service: the modules built elsewhere (cloud account, input synthesis, the
// receivers of phone messages, the remote-desktop host and its screen stream, usage
// analytics) made in the start-up order and handed to the host through its parts and the
// phone link's context.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/null_object.h"
#include "platform/service/power_control.h"
#include "platform/store/store.h"
#include "service/assembly/attached_relay.h"
#include "service/assembly/emulator_parts.h"
#include "service/assembly/files_parts.h"
#include "service/assembly/game_parts.h"
#include "service/assembly/pad_parts.h"
#include "service/assembly/peer_audio_bridge.h"
#include "service/assembly/peer_camera_devices.h"
#include "service/assembly/peer_cameras.h"
#include "service/assembly/peer_files_bridge.h"
#include "service/assembly/phone_sinks.h"
#include "service/assembly/relay_link.h"
#include "service/assembly/screen_stream_bridge.h"
#include "service/assembly/session_microphone.h"
#include "service/core/peers/bound_peer_channel.h"
#include "service/core/ports/service_modules.h"
#include "service/core/ports/service_parts.h"
#include "service/core/processes/process_manager.h"
#include "service/core/shell/shell_actions.h"
#include "service/remote/cloud/analytics.h"

namespace vantric::service {

struct ServiceRuntime;
class AudioCapture;
class CloudAccount;
class RuntimeCloudEvents;
class InputService;
class PeerFileBrowser;
class PeerHost;
class PhoneSessionHost;
class SessionDesktopHooks;

class ServiceAssembly : public ServiceModules, public ShellActionTarget {
public:
    // Opens the store, reads (or makes) this PC's hardware id and makes the analytics queue
    // with it; nothing is sent while no analytics endpoint is configured.
    ServiceAssembly();
    ~ServiceAssembly() override;
    ServiceAssembly(const ServiceAssembly&) = delete;
    ServiceAssembly& operator=(const ServiceAssembly&) = delete;

    // The parts for the host; their hooks reach the runtime given to Attach.
    ServiceParts MakeParts();
    // Keeps the runtime before the start-up.
    void Attach(ServiceRuntime& runtime);

    // PhoneMsg::ShellAction and PeerInputMsg::ShellAction; the actions are made at the first.
    void HandleShellAction(uint8_t code) override;
    void TrackEvent(const char* event) override;
    // Start-up step 2, once the pipe exists: the phone sessions and the receivers of phone
    // messages.
    PhoneMessageSinks* CreatePhoneSinks() override;
    // Start-up step 6, before the data-channel library starts: the screen stream's context
    // and the remote-desktop host the library's callbacks reach.
    RemoteHost CreateRemoteHost() override;
    // Start-up step 7: the cloud account with its tokens and ICE servers.
    CloudAccountPort* CreateCloudAccount() override;
    // Start-up step 9: the sound object, reaching the session user's sound server.
    void CreateAudio() override;
    // Start-up step 13 and ServiceOp::OpenInputDevices: the input service (made once), then
    // its devices opened on the host's thread unless that still runs.
    void OpenInputDevices() override;
    void StartPeerWatch() override;
    void StartCheckInRetry() override;
    void Stop() override;

private:
    // The sound server of the desktop session (libpulse's default without one).
    platform::PulseServer SessionSoundServer() const;

    platform::Store store_;
    std::string hardwareId_;
    AnalyticsQueue analytics_;
    ServiceRuntime* runtime_ = nullptr;
    EmulatorParts emulators_{store_, [this] { return runtime_; }};
    // The virtual pads (made with the input service); shell actions reach HandleShellAction.
    PadsBridge pads_;
    PhoneSinks phoneSinks_{pads_, *this};
    // The relay link for the parts made before Attach.
    AttachedRelay relayControl_;
    // Made by Attach, when the runtime's pipe exists; kept until the process ends.
    std::unique_ptr<ServiceFilesHost> filesHost_;
    std::unique_ptr<PhoneSessionHost> phoneSessions_;

    std::mutex makeLock_;                              // making the cloud account and the input service
    std::unique_ptr<RuntimeCloudEvents> cloudEvents_;  // made with the cloud account
    std::unique_ptr<CloudAccount> cloudOwner_;
    std::atomic<CloudAccount*> cloud_{nullptr};
    std::unique_ptr<SessionDesktopHooks> desktopHooks_;  // made with the input service
    std::unique_ptr<BoundPeerChannel> peerSender_;       // made with the input service
    std::unique_ptr<InputService> inputOwner_;
    std::atomic<InputService*> input_{nullptr};
    std::unique_ptr<VirtualPads> padsOwner_;  // made with the input service
    // Made at start-up step 6, before any thread that uses them starts; kept until the
    // process ends.
    std::unique_ptr<BoundPeerChannel> screenSink_;
    std::unique_ptr<ScreenStreamBridge> screen_;
    std::unique_ptr<BoundPeerChannel> peerFileLink_;
    std::unique_ptr<PeerFileBrowser> peerFiles_;
    std::unique_ptr<PeerFilesBridge> peerFilesBridge_;
    std::unique_ptr<PeerCameras> peerCameras_;
    std::unique_ptr<BoundPeerChannel> peerHostLink_;
    PeerCameraDevices cameraDevices_;  // answers with peerCameras_ once made
    std::unique_ptr<PeerHost> peerHost_;
    // Made by Attach and kept until the process ends.
    std::unique_ptr<RelayLink> relay_;
    std::unique_ptr<ProcessManager> processes_;
    platform::SystemctlPowerControl power_;
    std::unique_ptr<ShellActions> shell_;  // made with makeLock_ held
    SessionMicrophone microphone_{[this] { return SessionSoundServer(); }};
    // The sound object (start-up step 9) and the host's way to it (made at step 6).
    std::unique_ptr<BoundPeerChannel> audioLink_;
    std::unique_ptr<AudioCapture> audioOwner_;
    std::atomic<AudioCapture*> audio_{nullptr};
    PeerAudioBridge peerAudio_{audio_};
    // Last: destroyed first, its job threads joined while what they use still exists.
    GameLibrary games_{MakeGameLibraryConfig([this] { return runtime_; }, cloud_)};
};

// The program's entry with every built module in place: "install", "uninstall", or the
// service in the foreground (see ServiceEntry).
int AssembledServiceEntry(int argc, char** argv);

}  // namespace vantric::service
