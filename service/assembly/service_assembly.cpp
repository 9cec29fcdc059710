/*
 * Builds the service's modules and hands them to the host in its start-up order. The constructor
 * opens the settings store, derives the hardware id from it and makes the analytics queue with
 * that id. MakeParts gives the host pointers into this object before any runtime exists, and
 * Attach later stores the runtime and makes the files host, the relay link and the process
 * manager. The Create and Open methods, called by the host at their start-up steps, each build
 * their module once and link it with modules already made. Atomics (cloud_, input_, audio_)
 * publish late modules to lambdas and bridges created earlier. makeLock_ serializes making the
 * cloud account, audio, input and shell actions.
 */
#include "service/assembly/service_assembly.h"

#include "base/log.h"
#include "platform/audio/pulse_server.h"
#include "platform/webcam/v4l2_loopback.h"
#include "service/assembly/cloud_parts.h"
#include "service/assembly/pad_parts.h"
#include "service/assembly/peer_host_parts.h"
#include "service/assembly/session_desktop_hooks.h"
#include "service/assembly/setup_verb_modules.h"
#include "service/core/audio/audio_capture.h"
#include "service/core/files/peer_file_browser.h"
#include "service/core/helpers/helper_launcher.h"
#include "service/core/host/service_host.h"
#include "service/core/host/service_runtime.h"
#include "service/core/input/input_service.h"
#include "service/core/screen/screen_stream.h"
#include "service/core/sessions/phone_session_host.h"
#include "service/remote/cloud/cloud_account.h"
#include "service/remote/cloud/hardware_id.h"
#include "service/remote/peers/peer_host.h"

namespace vantric::service {
namespace {

// Returns the store even when opening fails, so construction goes on; the failure is only logged,
// and the returned store may then not be open.
platform::Store OpenStore() {
    platform::Store store;
    if (platform::Store::OpenDefault(store) != 0 || !store.IsOpen())
        VLOG_ERROR("assembly", "the settings store cannot be opened");
    return store;
}

}  // namespace

// Initializers run in declaration order (store_, hardwareId_, analytics_), so GetHardwareId reads
// the store already opened and the analytics queue is made with the id already read.
ServiceAssembly::ServiceAssembly()
    : store_(OpenStore()), hardwareId_(GetHardwareId(store_)), analytics_(AnalyticsConfig::FromConfig(hardwareId_)) {
    // An empty id is only logged; the service still starts without one.
    if (hardwareId_.empty()) VLOG_ERROR("assembly", "this PC has no hardware id");
}

ServiceAssembly::~ServiceAssembly() = default;

// Runs before Attach, so the parts carry only addresses of members (relay control, emulator
// library, camera devices, games) and this object as the modules the host calls back; whatever
// they reach through the runtime works only after Attach.
ServiceParts ServiceAssembly::MakeParts() {
    ServiceParts parts;
    parts.modules = this;
    parts.hardwareId = hardwareId_;
    parts.relay = &relayControl_;
    parts.emulators = &emulators_.library();
    parts.cameraDevices = &cameraDevices_;
    parts.games = &games_;

    return parts;
}

// The runtime is kept by pointer and captured by reference in the lambdas below, so it must
// outlive this object.
void ServiceAssembly::Attach(ServiceRuntime& runtime) {
    runtime_ = &runtime;
    filesHost_ = std::make_unique<ServiceFilesHost>(runtime);
    // The relay link gets the cloud_ atomic, which stays null until CreateCloudAccount stores the
    // account.
    relay_ = std::make_unique<RelayLink>(runtime, cloud_);
    // relayControl_ was already handed out by MakeParts; attaching it here lets those earlier
    // holders reach the real link.
    relayControl_.Attach(relay_.get());
    // Both callbacks read the runtime at call time: the session uid, and whether an address
    // belongs to a known phone, which is false while runtime.phone is null.
    processes_ = std::make_unique<ProcessManager>(ProcessManagerConfig::FromConfig(
        [&runtime] { return runtime.SessionUid(); },
        [&runtime](uint32_t address) { return runtime.phone && runtime.phone->IsKnownPhone(address); }));
    // Starting the process manager waits until the phone sinks ask for it; a failure to listen is
    // only logged.
    phoneSinks_.SetProcessManagerStart([this] {
        if (!processes_->Start()) VLOG_ERROR("assembly", "the process manager cannot listen");
    });
    // The projector is launched with the phone's requested mode as its only argument; nothing is
    // launched when the runtime has no launcher.
    phoneSinks_.SetProjectorLaunch([&runtime](const std::string& mode) {
        ProjectorProcess started;
        if (runtime.launcher && runtime.launcher->LaunchMediaProjector({mode}, started) == 0)
            VLOG_WARN("assembly", "the projector could not be started for the phone");
    });
}

// Returns null before Attach. The phone session host is made on the first call, from the phone
// sinks as input, the files host and the runtime's pipe, and is then linked back into the sinks;
// the pads' phone answer is set again on every call.
PhoneMessageSinks* ServiceAssembly::CreatePhoneSinks() {
    if (!runtime_) return nullptr;
    if (!phoneSessions_) {
        PhoneSessionParts sessions;
        sessions.input = &phoneSinks_;
        sessions.files = filesHost_.get();
        sessions.pipe = runtime_->pipe.get();
        phoneSessions_ = std::make_unique<PhoneSessionHost>(std::move(sessions));
        phoneSinks_.SetSessions(phoneSessions_.get());
    }
    pads_.SetPhoneAnswer(MakePhoneAnswer(*runtime_));
    return &phoneSinks_;
}

// Shares QueueUsageEvent with the setup verbs, so only "install", "uninstall" and "open" are sent.
void ServiceAssembly::TrackEvent(const char* event) { QueueUsageEvent(analytics_, event); }

// Before Attach this returns the shared null object rather than null, so callers never need a null
// check. The account is made once under makeLock_, and every later call returns the same one.
CloudAccountPort* ServiceAssembly::CreateCloudAccount() {
    std::lock_guard guard(makeLock_);
    if (!runtime_) return &NullObject<CloudAccountPort>();
    if (cloudOwner_) return cloudOwner_.get();
    // The events object is kept as a member because the cloud context is given only its raw
    // pointer.
    cloudEvents_ = std::make_unique<RuntimeCloudEvents>(*runtime_);
    CloudContext context = MakeCloudContext(*runtime_, store_, cloudEvents_.get());
    context.relay = &relayControl_;
    cloudOwner_ = std::make_unique<CloudAccount>(std::move(context));
    cloudOwner_->LoadAtStartup();
    // Stored only after LoadAtStartup, so readers of cloud_ (the relay link, the game library) see
    // the account only once its start-up state is loaded.
    cloud_.store(cloudOwner_.get());
    // A peer host made before the account is handed it here.
    if (peerHost_) peerHost_->SetCloudAccount(cloudOwner_.get());
    return cloudOwner_.get();
}

// Needs the data-channel library, the pipe and the phone link; missing any one, it logs and
// returns an empty RemoteHost. Each peer-facing module (screen, file browser, host) gets its own
// BoundPeerChannel on the same library api, named by its string.
RemoteHost ServiceAssembly::CreateRemoteHost() {
    if (!runtime_ || !runtime_->channel || !runtime_->pipe || !runtime_->phone) {
        VLOG_ERROR("assembly", "the remote-desktop host needs the library, the pipe and the phone link");
        return {};
    }
    ServiceRuntime& rt = *runtime_;
    screenSink_ = std::make_unique<BoundPeerChannel>(rt.channel->api, "the screen stream");
    ScreenContext screen;
    screen.endpoint = rt.pipe.get();
    screen.sink = screenSink_.get();
    // Touch and pen travel while a screen stream runs; before the input service exists
    // there is no channel to start.
    screen.startInputStream = [this] {
        // input_ is loaded at each call, so screen streams started before OpenInputDevices just
        // skip the input stream.
        if (InputService* input = input_.load()) input->channel().StartStream();
    };
    screen.stopInputStream = [this] {
        if (InputService* input = input_.load()) input->channel().StopStream();
    };
    // The uid of the current session is narrowed to uint32_t; with no session the bridge gets
    // nullopt.
    screen_ = std::make_unique<ScreenStreamBridge>(screen, [&rt]() -> std::optional<uint32_t> {
        if (const auto uid = rt.SessionUid()) return static_cast<uint32_t>(*uid);
        return std::nullopt;
    });
    peerFileLink_ = std::make_unique<BoundPeerChannel>(rt.channel->api, "the file browser");
    // The file browser needs filesHost_, so this relies on Attach having run.
    peerFiles_ = std::make_unique<PeerFileBrowser>(*filesHost_, *peerFileLink_);
    peerFilesBridge_ = std::make_unique<PeerFilesBridge>(*peerFiles_);
    peerHostLink_ = std::make_unique<BoundPeerChannel>(rt.channel->api, "the remote-desktop host");
    // peerAudio_ reaches audio through the audio_ atomic, so the host can be made here, before
    // CreateAudio runs at its later step.
    PeerHostContext context = MakePeerHostContext(rt, *peerHostLink_, screen_.get(), &peerAudio_);
    context.pads = &pads_;
    context.files = peerFilesBridge_.get();
    context.relay = &relayControl_;
    // The cameras are given a V4L2 loopback device opened here.
    peerCameras_ = std::make_unique<PeerCameras>(rt.channel->api, platform::OpenV4l2Loopback());
    context.camera = peerCameras_.get();
    context.emulators = &emulators_.library();
    // cameraDevices_ was handed out by MakeParts; once attached it answers with these cameras.
    cameraDevices_.Attach(peerCameras_.get());
    peerHost_ = std::make_unique<PeerHost>(std::move(context));
    peerHost_->Install();
    // The library's callbacks reach the installed host.
    return {{OnRtcSendSignal, OnRtcData, OnRtcPeerState, OnRtcPeerAlloc}, peerHost_.get()};
}

// Does nothing until CreateRemoteHost has made the peer host; StartCheckInRetry below follows the
// same rule.
void ServiceAssembly::StartPeerWatch() {
    if (peerHost_) peerHost_->StartPeerWatch();
}

void ServiceAssembly::StartCheckInRetry() {
    if (peerHost_) peerHost_->StartCheckInRetry();
}

// Picks a session through ChooseSession with the Active and Online states; with no runtime, no
// session provider or no match, it returns a default PulseServer.
platform::PulseServer ServiceAssembly::SessionSoundServer() const {
    if (!runtime_ || !runtime_->sessions) return platform::PulseServer{};
    const std::optional<platform::SessionInfo> session = platform::ChooseSession(
        runtime_->sessions->List(), {platform::SessionState::Active, platform::SessionState::Online});
    return session ? platform::PulseServerForSession(*session) : platform::PulseServer{};
}

// Made once under makeLock_. The server is a lambda, so the session's sound server is looked up
// again at each use; a runtime without a channel yields capture with no link.
void ServiceAssembly::CreateAudio() {
    std::lock_guard guard(makeLock_);
    if (audioOwner_ || !runtime_) return;
    ServiceRuntime& rt = *runtime_;
    AudioContext context;
    // The sound server belongs to the desktop's user: the socket in that session's runtime
    // folder, reached as that user. Without a session, libpulse's default.
    context.server = [this] { return SessionSoundServer(); };
    if (rt.channel) {
        audioLink_ = std::make_unique<BoundPeerChannel>(rt.channel->api, "a sound stream");
        context.link = audioLink_.get();
    }
    audioOwner_ = std::make_unique<AudioCapture>(std::move(context));
    // Publishing into audio_ is what lets peerAudio_, made earlier, reach the capture.
    audio_.store(audioOwner_.get());
    phoneSinks_.SetAudio(audioOwner_.get());
}

// Works in two phases. Under makeLock_, the input service and what it needs are made once; then,
// outside the lock, the peer host (if made) is asked to open the devices, so that slow work never
// holds makeLock_.
void ServiceAssembly::OpenInputDevices() {
    {
        std::lock_guard guard(makeLock_);
        if (!runtime_ || !runtime_->pipe) return;
        if (!inputOwner_) {
            ServiceRuntime& rt = *runtime_;
            InputContext context;
            context.pipe = rt.pipe.get();
            context.pads = &pads_;
            context.shell = this;
            if (rt.channel) {
                peerSender_ = std::make_unique<BoundPeerChannel>(rt.channel->api, "the input service");
                context.peers = peerSender_.get();
            }
            // The pads get the input_ atomic while it is still null; it is filled a few steps
            // later, once the input service exists.
            padsOwner_ = MakeVirtualPads(rt, store_, input_);
            // peerSender_ is null when the runtime has no channel.
            pads_.SetPads(padsOwner_.get(), peerSender_.get());
            // Chooses the session in the same way as SessionSoundServer, reading the runtime's
            // session list at each call.
            desktopHooks_ = std::make_unique<SessionDesktopHooks>([&rt]() -> std::optional<platform::SessionInfo> {
                if (!rt.sessions) return std::nullopt;
                return platform::ChooseSession(rt.sessions->List(),
                                               {platform::SessionState::Active, platform::SessionState::Online});
            });
            context.desktop = desktopHooks_.get();
            inputOwner_ = std::make_unique<InputService>(std::move(context));
            input_.store(inputOwner_.get());
            phoneSinks_.SetInput(inputOwner_.get());
            // A peer host made before the input service is handed it here.
            if (peerHost_) peerHost_->SetInput(inputOwner_.get());
        }
    }
    // Without a peer host, nothing opens the devices at this point.
    if (peerHost_) peerHost_->StartOpenInputDevices();
}

// The ShellActions object is made on the first code and then used outside the lock, so a long
// action never blocks the other makers; it acts on the power_ and microphone_ members.
void ServiceAssembly::HandleShellAction(uint8_t code) {
    ShellActions* shell = nullptr;
    {
        std::lock_guard guard(makeLock_);
        if (!runtime_ || !runtime_->pipe) return;
        if (!shell_) shell_ = std::make_unique<ShellActions>(*runtime_->pipe, power_, &microphone_);
        shell = shell_.get();
    }
    shell->Handle(code);
}

// Worker threads (peer host, relay, process manager, emulators) are stopped first, without the
// lock. The input channel and the audio streams are then stopped under makeLock_, and audio also
// takes AudioCapture::Lock(), which its peer-lost callbacks take too, so they cannot run while a
// stop is underway.
void ServiceAssembly::Stop() {
    if (peerHost_) peerHost_->Stop();
    if (relay_) relay_->Stop();
    if (processes_) processes_->Stop();
    emulators_.library().Stop();
    std::lock_guard guard(makeLock_);
    if (inputOwner_) inputOwner_->CloseCaptureInputChannel();
    if (audioOwner_) {
        std::lock_guard audioLock(AudioCapture::Lock());
        // true also removes the peer-lost callbacks registered with the link.
        audioOwner_->StopLoopbackStream(true);
        audioOwner_->StopMicrophoneStream(true);
    }
}

// A setup verb (install or uninstall) gets only SetupVerbModules; every other argument list runs
// the full assembly.
int AssembledServiceEntry(int argc, char** argv) {
    // Installing and uninstalling make none of the service's modules, nor its store. The
    // modules are kept until the process ends, held by a static so they are never taken for
    // a leak: their threads (the usage upload, the service's detached threads) use them.
    if (argc > 1 && IsSetupVerb(argv[1])) {
        static SetupVerbModules* const setup = new SetupVerbModules();
        ServiceParts parts;
        parts.modules = setup;
        return ServiceEntry(argc, argv, std::move(parts));
    }
    // Made on the first call and never deleted; the Attach lambda captures nothing and reaches the
    // assembly through this static.
    static ServiceAssembly* const assembly = new ServiceAssembly();
    return ServiceEntry(argc, argv, assembly->MakeParts(), [](ServiceRuntime& rt) { assembly->Attach(rt); });
}

}  // namespace vantric::service
