#include <chrono>
#include <thread>

#include "base/log.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/quit_watch.h"
#include "common/settings/settings_store.h"
#include "platform/ipc/message_socket.h"
#include "platform/process/user_identity.h"
#include "platform/service/os_description.h"
#include "platform/sync/named_event.h"
#include "service/core/helpers/process_watch.h"
#include "service/core/host/service_host.h"
#include "service/core/host/service_runtime.h"
#include "service/core/peers/bound_peer_channel.h"
#include "service/core/requests/service_request_handler.h"

namespace vantric::service {
namespace {

constexpr int kPipeAnswerWaitMs = 5000;
// A capture helper that takes longer for one write or reply is taken for hung.
constexpr int kHelperExchangeTimeoutMs = 10000;
constexpr int kAppExchangeTimeoutMs = 10000;

// The callbacks the library starts with when the parts bring no remote-desktop host: they
// take no peer (no signalling route, no data handling).
int RefuseSignal(RtcPeer*, const char*, uint32_t) { return -2; }
int DropData(RtcPeer*, const uint8_t*, uint32_t) { return 0; }
void IgnorePeerState(RtcPeer*, int) {}
int NoPeerSetup(RtcPeer*, int) { return 0; }

// True once a client can connect to the service's own pipe.
bool WaitForPipeToAnswer() {
    const std::string name = Utf16ToUtf8(kServicePipe);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPipeAnswerWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        platform::OpenResult opened = platform::MessageSocket::Open(name, 0);
        if (opened.status == platform::OpenStatus::Ok) return opened.socket.Write(&kPipeProbeByte, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void SetReadyEventIfPresent() {
    if (auto ready = platform::NamedEvent::OpenExisting(kServiceReadyEventName)) ready->Set();
}

// 2. The pipe endpoint and the UI messenger.
void MakePipe(ServiceRuntime& rt) {
    rt.pipe = std::make_unique<PipeEndpoint>(kServicePipe, kAppPipe, PipeVariant::Service);
    rt.ui = std::make_unique<UiAppMessenger>(*rt.pipe, [&rt] { return rt.SessionUid(); });
}

// The phone link with the receivers of phone messages, and 3. its UDP transport: false when
// the phone port cannot be bound, which fails the start.
bool MakePhoneLink(ServiceRuntime& rt) {
    PhoneLinkContext phoneContext;
    phoneContext.readSettings = [&rt] { return rt.settings.Copy(); };
    phoneContext.pipe = rt.pipe.get();
    phoneContext.peerListEvent = &rt.peerListEvent;
    phoneContext.fileOwner = [&rt]() -> std::optional<platform::UserIdentity> {
        const std::optional<uid_t> uid = rt.SessionUid();
        return uid ? platform::IdentityOf(*uid) : std::nullopt;
    };
    phoneContext.rtcMessageFromPeer = [&rt](uint64_t clientId, uint64_t peerId, const char* text, uint32_t length) {
        return rt.channel ? rt.channel->api.messageFromPeer(clientId, peerId, text, length) : -1;
    };
    phoneContext.sinks = rt.parts.modules->CreatePhoneSinks();
    if (!rt.parts.hardwareId.empty()) phoneContext.hardwareId = [id = rt.parts.hardwareId] { return id; };
    rt.phone = std::make_unique<PhoneLink>(std::move(phoneContext));
    if (!rt.phone->CreateUdpTransport()) {
        VLOG_ERROR("host", "the phone port cannot be bound; the service does not start");
        return false;
    }
    return true;
}

// 4. Settings, and the phone-traffic switch from bAutoStartup.
void LoadServiceSettings(ServiceRuntime& rt) {
    std::lock_guard guard(rt.settings.lock);
    LoadSettings(rt.settings.record);
    rt.phone->SetPhoneTrafficEnabled(rt.settings.record.core.bAutoStartup != 0);
}

// 5. The data-channel library, and 6. its start with the remote-desktop host's callbacks,
// the host made first: false when the library cannot be bound.
bool StartDataChannelLibrary(ServiceRuntime& rt) {
    // The projector launch lock lives in the launcher. It is made before the data-channel
    // library starts, as a peer's session may launch the projector as soon as it opens.
    rt.launcher = std::make_unique<HelperLauncher>(*rt.sessions, rt.exeFolder, RuntimeConfig::Get().runtimeDir);
    rt.channel = BindChannel(rt.exeFolder);
    if (!rt.channel) return false;
    const RemoteHost remoteHost = rt.parts.modules->CreateRemoteHost();
    rt.remoteHost = remoteHost.control;
    const RemoteHostCallbacks& host = remoteHost.callbacks;
    if (rt.channel->api.init(host.sendSignal ? host.sendSignal : RefuseSignal, host.data ? host.data : DropData,
                             host.peerState ? host.peerState : IgnorePeerState,
                             host.peerAlloc ? host.peerAlloc : NoPeerSetup, rt.dataChannelEvent.fd()) != 0)
        VLOG_WARN("host", "the data-channel library did not start");
    return true;
}

// 8. The LAN-peer holder, 9. the audio object, 10, 11. the TCP and Bluetooth transports.
void MakeLanPeersAudioAndTransports(ServiceRuntime& rt) {
    if (!rt.phone->CreateLanPeerHolder()) VLOG_WARN("host", "no LAN-peer holder");
    rt.parts.modules->CreateAudio();
    if (!rt.phone->CreateTcpTransport()) VLOG_WARN("host", "phones cannot connect over TCP");
    rt.phone->CreateBluetoothTransport();
}

// 12. The request handler and the pipe server: false when the pipe does not answer.
bool StartRequestHandler(ServiceRuntime& rt) {
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    rt.requestChannel = std::make_unique<BoundPeerChannel>(rt.channel->api, "the request handler");
    rt.requestContext = std::make_unique<ServiceRequestContext>();
    ServiceRequestContext& rc = *rt.requestContext;
    rc.pipe = rt.pipe.get();
    rc.channel = rt.requestChannel.get();
    rc.settings = &rt.settings;
    rc.parts = &rt.parts;
    rc.remoteHost = rt.remoteHost;
    rc.cloud = rt.cloud;
    rc.radio = rt.phone.get();
    rc.ui = rt.ui.get();
    rc.sessionUid = [&rt] { return rt.SessionUid(); };
    rc.setPhoneTraffic = [&rt](bool on) { rt.phone->SetPhoneTrafficEnabled(on); };
    rc.watchProcess = [](pid_t pid) { return StartProcessWatch(pid); };
    SetServiceRequestContext(&rc);
    SetPipeMessageHandler(HandleServiceRequest);
    rt.pipe->FollowSessionUser([&rt] { return rt.SessionUid(); });
    rt.pipe->SetExchangeTimeout(kCaptureServerPipe, kHelperExchangeTimeoutMs,
                                [&rt] { rt.helperUnresponsiveEvent.Set(); });
    // A desktop app that does not answer holds up only the exchange that waits for it.
    rt.pipe->SetExchangeTimeout(kAppPipe, kAppExchangeTimeoutMs);
    if (!rt.pipe->StartServer() || !WaitForPipeToAnswer()) {
        VLOG_ERROR("host", "the service pipe does not answer");
        return false;
    }
    return true;
}

// 13. Input devices; 14-18. the address, then the phone threads (receive, dispatch, address
// change, accept) and the peer watch.
void StartInputAndPhoneThreads(ServiceRuntime& rt) {
    rt.parts.modules->OpenInputDevices();
    rt.phone->RefreshIpv4Address();
    rt.phone->StartThreads();
    rt.parts.modules->StartPeerWatch();
}

// The quit event, made here so that the helpers started later find it (an older one is
// handed over); the quit ends the process at once, and the service manager is told it was meant.
void WatchQuitEvent(ServiceRuntime& rt) {
    if (!platform::NamedEvent::CreateOrOpen(kQuitEventName, true, false, rt.SessionObjectAccess()))
        VLOG_ERROR("host", "cannot make the quit event");
    rt.FollowSessionUser();
    StartQuitEventWatchThread(rt.SessionObjectAccess(), [&rt] { rt.status.Report(ServiceState::StopPending, 0); });
}

}  // namespace

int InitializeService(ServiceRuntime& rt) {
    // The emulator service starts here, never before main.
    rt.parts.emulators->Start();
    // 1. Locks of the stream parts live in those parts; the OS text is built once.
    rt.osDescription = platform::ReadOsDescription();
    MakePipe(rt);
    if (!MakePhoneLink(rt)) return 1;
    LoadServiceSettings(rt);
    if (!StartDataChannelLibrary(rt)) return 1;
    // 7. The cloud account; it hands the ICE servers it loaded to the library.
    rt.cloud = rt.parts.modules->CreateCloudAccount();
    MakeLanPeersAudioAndTransports(rt);
    if (!StartRequestHandler(rt)) return 1;
    StartInputAndPhoneThreads(rt);
    WatchQuitEvent(rt);
    // 19. Tell a waiting desktop app that the service is up.
    SetReadyEventIfPresent();
    // 20. Cloud check-in.
    rt.parts.modules->StartCheckInRetry();
    return 0;
}

}  // namespace vantric::service
