/*
 * Runs the phone link. PhoneLinkState holds the transports, the message ring, the events and the
 * threads, and PhoneLink's start-up steps fill it in before StartThreads wires a dispatcher to
 * whatever was created. Receivers push messages into the shared ring: the UDP thread and the TCP
 * listener wake the dispatcher through MessageStored, and the Bluetooth link is handed
 * bluetoothData. The dispatch thread drains the ring and hands each message to the dispatcher with
 * its transport, while the address-change thread reports new local addresses to the app and UI
 * over the pipe. Stop, under the same lock as StartThreads, raises the stop flag and event, closes
 * the ring and transports so blocked threads return, joins them, and leaves the state ready for
 * another start.
 */
#include "service/core/phone/phone_link.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/utf16.h"
#include "platform/net/address_watcher.h"
#include "platform/sync/event.h"
#include "platform/sync/idle_waiter.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"
#include "service/core/phone/address_text.h"
#include "service/core/phone/bluetooth_link.h"
#include "service/core/phone/datagram_receiver.h"
#include "service/core/phone/file_receiver.h"
#include "service/core/phone/known_phones.h"
#include "service/core/phone/lan_peers.h"
#include "service/core/phone/local_path.h"
#include "service/core/phone/phone_dispatcher.h"
#include "service/core/phone/phone_jobs.h"
#include "service/core/phone/phone_message_ring.h"
#include "service/core/phone/phone_message_sinks.h"
#include "service/core/phone/phone_sessions.h"
#include "service/core/phone/tcp_phone_listener.h"
#include "service/core/phone/wifi_network_tcp.h"
#include "service/core/phone/wifi_network_udp.h"
#include "service/core/ui/app_messages.h"

namespace vantric::service {
namespace {

// Receive timeout set on the LAN-peer UDP transport when CreateLanPeerHolder opens it.
constexpr int kLanPeerReceiveTimeoutMs = 1000;
// Character limit for address texts, both the one sent on address changes and the one AddressText
// returns.
constexpr size_t kAddressTextCapacity = 1024;

}  // namespace

// Everything the start-up steps, the threads and Stop share; PhoneLink reaches it only through
// state_. Threads capture it by reference, so Stop's joins, which the destructor also runs, must
// come before it is freed.
class PhoneLinkState {
public:
    // The initializers read context, so context must stay declared before ports and bindAddress.
    // sinks binds to defaultSinks, which is declared earlier and is therefore already constructed.
    explicit PhoneLinkState(PhoneLinkContext c)
        : context(std::move(c)),
          ports(context.ports ? *context.ports : RuntimeConfig::Get().ports),
          bindAddress(context.bindAddress ? *context.bindAddress : RuntimeConfig::Get().bindAddress),
          sinks(context.sinks ? *context.sinks : defaultSinks) {}

    // Runs on the "phone udp" thread. It pushes each datagram into the ring until stopping or a
    // failed receive, and wakes the dispatcher for stored ones; a dropped datagram wakes nobody.
    void UdpReceiveThread();
    // A writer stored a message; first when the ring was empty before.
    void MessageStored(bool first);
    void DispatchThread();
    // Sleeps until an event; the index of the event that woke the thread (2: stop), -1, or
    // kFoundQueued when a message was already waiting and no event was needed.
    static constexpr int kFoundQueued = 3;
    int SleepUntilWork();
    // Runs on the "address watch" thread until the stop event or a failed wait.
    void AddressChangeThread();
    // The picture save folder from the current settings, as UTF-8; empty when no settings reader
    // was given.
    std::string PictureFolder() const;

    PhoneLinkContext context;
    const ServicePorts ports;
    const std::string bindAddress;
    PhoneMessageSinks defaultSinks;
    // Refers to context.sinks when one was given, otherwise to defaultSinks, whose methods do
    // nothing.
    PhoneMessageSinks& sinks;

    PhoneMessageRing ring;
    platform::Event phoneData{false, false};
    platform::Event bluetoothData{false, false};
    platform::Event bluetoothSessionData{true, false};
    platform::Event stop{true, false};
    // Read by the dispatcher through its targets; set from pipe worker threads.
    std::atomic<bool> trafficEnabled{false};
    // Checked by the receive and dispatch loops; set by Stop before it raises the stop event,
    // cleared by StartThreads.
    std::atomic<bool> stopping{false};
    // Writers signal phoneData only while the dispatcher may be asleep.
    platform::IdleWaiter dispatcherIdle;

    std::unique_ptr<CWifiNetwork_UDP> udp;
    std::unique_ptr<CWifiNetwork_UDP> lanPeerUdp;
    std::unique_ptr<LanPeerHolder> lanPeers;
    KnownPhones knownPhones;
    std::unique_ptr<CWifiNetwork_TCP> tcp;
    std::unique_ptr<TcpPhoneListener> tcpListener;
    std::unique_ptr<BluetoothLink> bluetooth;
    std::unique_ptr<PhoneSessions> sessions;
    std::unique_ptr<FileReceiver> fileReceiver;
    std::unique_ptr<PhoneDispatcher> dispatcher;
    // Stopped only after the dispatcher has been joined, since the dispatcher posts to it.
    PhoneJobs jobs;

    // Serialises StartThreads and Stop; threadsStarted turns a second StartThreads into a no-op
    // until Stop clears it.
    std::mutex threadLock;
    bool threadsStarted = false;
    std::thread udpReceive;
    std::thread dispatch;
    std::thread addressChange;
    std::unique_ptr<platform::AddressChangeWatcher> addressWatcher;
};

std::string PhoneLinkState::PictureFolder() const {
    if (!context.readSettings) return {};
    const SettingsRecord settings = context.readSettings();
    return Utf16ToUtf8(FieldText(settings.folders.szPicSavePath));
}

void PhoneLinkState::UdpReceiveThread() {
    while (!stopping.load()) {
        const PushResult result = PushDatagram(ring, *udp);
        // The second check skips signalling a datagram received as the link stops.
        if (stopping.load() || result == PushResult::Failed) break;
        if (result != PushResult::Dropped) MessageStored(result == PushResult::StoredFirst);
    }
}

void PhoneLinkState::MessageStored(bool first) {
    // A dispatcher that is awake drains the ring before it sleeps; it only needs the event
    // when it may already have found the ring empty.
    if (dispatcherIdle.Stored() && first) phoneData.Set();
}

int PhoneLinkState::SleepUntilWork() {
    // Announced before the ring is checked, so that a writer storing after the check treats the
    // dispatcher as possibly asleep and sets phoneData.
    dispatcherIdle.PrepareToSleep();
    // A message stored before the flag was seen raised no event: take it without sleeping
    // (kFoundQueued). Once stopping, the wait sees the stop event.
    const bool queued = ring.Pending() > 0 && !stopping.load();
    // The positions in this list give the indices: 0 phoneData, 1 bluetoothData, 2 stop.
    // DispatchThread relies on that order.
    const int woke = queued ? kFoundQueued : platform::WaitAny({phoneData, bluetoothData, stop}, -1);
    dispatcherIdle.Woke();
    return woke;
}

// Runs on the "phone dispatch" thread. It sleeps, drains the ring, and keeps taking messages while
// dispatcherIdle.Spin finds one, until the stop event or a failed wait.
void PhoneLinkState::DispatchThread() {
    PhoneRingEntry entry;
    for (;;) {
        const int woke = SleepUntilWork();
        // 2 is the stop event's position in SleepUntilWork's wait list.
        if (woke == 2) return;
        if (woke < 0) {
            VLOG_ERROR("phone", "the dispatcher's wait failed");
            return;
        }
        // Drain the ring: writers only signal when it was empty. An empty slot (a datagram
        // that was only the acknowledgement marker) is skipped, not waited on. What the wake
        // drained was announced by the event that woke the thread; a message found without
        // an event names its transport itself.
        while (!stopping.load() && ring.Pop(entry)) {
            // Example: woken by bluetoothData (1), every message drained in this pass is handed on
            // as Bluetooth, whatever its slot says. With kFoundQueued (3), each slot's kind
            // decides.
            const bool bluetooth = woke == kFoundQueued ? entry.slot.kind == TransportKind::Bluetooth : woke == 1;
            dispatcher->Dispatch(entry, bluetooth);
        }
        // Messages taken while spinning came without an event, so each slot's kind decides their
        // transport.
        while (!stopping.load() && dispatcherIdle.Spin([&] { return ring.Pop(entry); })) {
            dispatcher->Dispatch(entry, entry.slot.kind == TransportKind::Bluetooth);
        }
        // Drops the last popped message's stream, so the dispatcher holds no reference to a
        // connection while it waits.
        entry.origin.reset();
    }
}

void PhoneLinkState::AddressChangeThread() {
    platform::AddressChangeWatcher& watcher = *addressWatcher;
    for (;;) {
        // Index 0 is the watcher's descriptor; the stop event (1) or a failed wait (-1) ends the
        // thread.
        const int woke = platform::WaitAny({platform::WaitItem::Descriptor(watcher.fd()), stop}, -1);
        if (woke != 0) return;
        // A wake-up that brings no address change reports nothing.
        if (!watcher.TakeChanges()) continue;
        RefreshCurrentIPv4();
        std::u16string text;
        if (udp) udp->GetLocalAddressText(text, kAddressTextCapacity);
        // An empty list is sent as a single newline, so the app and UI get a non-empty text.
        if (text.empty()) text.push_back(u'\n');
        const auto bytes = Utf16LeBytes(text, false);
        // The same bytes go to both the desktop app and the UI app.
        SendToApp(context.pipe, AppMsg::AddressList, bytes);
        SendToUiApp(context.pipe, UiAppMsg::AddressList, bytes);
    }
}

PhoneLink::PhoneLink(PhoneLinkContext context) : state_(std::make_unique<PhoneLinkState>(std::move(context))) {}

PhoneLink::~PhoneLink() { Stop(); }

bool PhoneLink::CreateUdpTransport() {
    PhoneLinkState& s = *state_;
    // A second call keeps the open transport; after a failure, the next call tries the port again.
    if (s.udp) return true;
    int error = 0;
    s.udp = CWifiNetwork_UDP::Open(s.bindAddress, s.ports.phone, error);
    if (!s.udp) {
        VLOG_ERROR("phone", "UDP port %s:%u cannot be used: %s", s.bindAddress.c_str(), s.ports.phone,
                   std::strerror(error));
        return false;
    }
    return true;
}

bool PhoneLink::CreateLanPeerHolder() {
    PhoneLinkState& s = *state_;
    // The holder is made once and kept even if its socket fails, so a later call only retries the
    // socket. Its callback sets the context's peer-list event when there is one.
    if (!s.lanPeers) {
        platform::Event* peerList = s.context.peerListEvent;
        s.lanPeers = std::make_unique<LanPeerHolder>([peerList] {
            if (peerList) peerList->Set();
        });
    }
    if (s.lanPeerUdp) return true;
    int error = 0;
    s.lanPeerUdp = CWifiNetwork_UDP::Open(s.bindAddress, s.ports.phoneSend, error);
    if (!s.lanPeerUdp) {
        VLOG_ERROR("phone", "UDP port %s:%u of the LAN peers cannot be used: %s", s.bindAddress.c_str(),
                   s.ports.phoneSend, std::strerror(error));
        return false;
    }
    s.lanPeerUdp->SetReceiveTimeout(kLanPeerReceiveTimeoutMs);
    return true;
}

bool PhoneLink::CreateTcpTransport() {
    PhoneLinkState& s = *state_;
    if (s.tcp) return true;
    int error = 0;
    s.tcp = CWifiNetwork_TCP::Open(s.bindAddress, s.ports.phone, 1, error);
    if (!s.tcp) return false;
    // The listener stores framed messages in the shared ring and always reports them with first
    // set. Whether phoneData is set then depends only on the dispatcher's idle state. Connections
    // are accepted only from addresses in knownPhones.
    s.tcpListener = std::make_unique<TcpPhoneListener>(
        *s.tcp, s.ring, [&s] { s.MessageStored(true); },
        [&s](uint32_t address) { return s.knownPhones.Contains(address); });
    return true;
}

bool PhoneLink::CreateBluetoothTransport() {
    PhoneLinkState& s = *state_;
    // The link is created once, even without a radio, so the Bluetooth requests below always have
    // an object to call. The result reports only whether the radio is present and listening.
    if (!s.bluetooth) {
        BluetoothLinkTargets targets;
        targets.ring = &s.ring;
        targets.dataEvent = &s.bluetoothData;
        targets.sessionDataEvent = &s.bluetoothSessionData;
        targets.peerListEvent = s.context.peerListEvent;
        targets.pipe = s.context.pipe;
        // Sessions do not exist until StartThreads, so both callbacks check for them first.
        targets.sessionTakesData = [&s] { return s.sessions && s.sessions->BluetoothSessionTakesData(); };
        targets.linkEnded = [&s] {
            if (s.sessions) s.sessions->BluetoothLinkEnded();
        };
        s.bluetooth = std::make_unique<BluetoothLink>(std::move(targets));
    }
    return s.bluetooth->transport().radioPresent() && s.bluetooth->transport().listening();
}

void PhoneLink::RefreshIpv4Address() {
    const int result = RefreshCurrentIPv4();
    if (result == 4) VLOG_WARN("phone", "the IPv4 address table cannot be read");
}

// Must follow the Create* steps. The dispatcher and the sessions take the UDP transport, the
// Bluetooth transport and the LAN-peer holder as they exist at this point; a transport created
// later is not handed to them.
void PhoneLink::StartThreads() {
    PhoneLinkState& s = *state_;
    std::lock_guard lock(s.threadLock);
    if (s.threadsStarted) return;
    s.threadsStarted = true;
    // Undoes what Stop left behind so that the link can start again: the flag, the stop event and
    // the closed ring.
    s.stopping.store(false);
    s.stop.Reset();
    s.ring.Open();

    // Sessions, the file receiver and the dispatcher are made anew on each start, replacing those
    // of an earlier run. Sessions come first because the dispatcher's targets point at them.
    s.sessions = std::make_unique<PhoneSessions>(s.sinks, s.bindAddress, s.ports.session,
                                                 s.bluetooth ? &s.bluetooth->transport() : nullptr, &s.ring,
                                                 &s.bluetoothSessionData);
    FileReceiverOptions files;
    files.bindAddress = s.bindAddress;
    files.port = s.ports.session;
    files.folder = [&s] { return s.PictureFolder(); };
    files.owner = s.context.fileOwner;
    files.pipe = s.context.pipe;
    s.fileReceiver = std::make_unique<FileReceiver>(std::move(files));

    PhoneDispatchTargets targets;
    targets.readSettings = s.context.readSettings;
    targets.pipe = s.context.pipe;
    targets.sinks = &s.sinks;
    targets.udp = s.udp.get();
    targets.bluetooth = s.bluetooth ? &s.bluetooth->transport() : nullptr;
    // Wired only when the Bluetooth link exists, since the lambda dereferences it.
    if (s.bluetooth) targets.takeBluetoothConnected = [&s] { return s.bluetooth->transport().TakeConnected(); };
    targets.lanPeers = s.lanPeers.get();
    targets.knownPhones = &s.knownPhones;
    targets.sessions = s.sessions.get();
    targets.rtcMessageFromPeer = s.context.rtcMessageFromPeer;
    targets.hardwareId = s.context.hardwareId;
    targets.startFileReceive = [&s](uint32_t phone) { s.fileReceiver->Start(phone); };
    targets.trafficEnabled = &s.trafficEnabled;
    targets.jobs = &s.jobs;
    if (s.context.fileOwner) {
        // True only when the owner is known, RunAsUser returns 0, and IsOpenableLocalPath, run
        // under that user, accepts the path. Without a fileOwner the check stays unset.
        targets.openableByUser = [owner = s.context.fileOwner](const std::string& path) {
            const std::optional<platform::UserIdentity> user = owner();
            bool openable = false;
            return user && platform::RunAsUser(*user, [&] { openable = IsOpenableLocalPath(path); }) == 0 && openable;
        };
    }
    s.dispatcher = std::make_unique<PhoneDispatcher>(std::move(targets));

    // No receive thread without a UDP transport; the dispatcher still runs for TCP and Bluetooth.
    if (s.udp) s.udpReceive = platform::StartThread("phone udp", [&s] { s.UdpReceiveThread(); });
    s.dispatch = platform::StartThread("phone dispatch", [&s] { s.DispatchThread(); });
    // Opened here rather than on its thread, so that it exists, or its failure is logged, once
    // the link has started, whatever happens to the descriptors afterwards.
    s.addressWatcher = std::make_unique<platform::AddressChangeWatcher>();
    if (s.addressWatcher->valid()) {
        s.addressChange = platform::StartThread("address watch", [&s] { s.AddressChangeThread(); });
    }
    // The accepting transports start last, once the dispatcher that drains the ring is running.
    if (s.bluetooth) s.bluetooth->StartAccepting();
    if (s.tcpListener) s.tcpListener->Start();
}

void PhoneLink::SetPhoneTrafficEnabled(bool enabled) { state_->trafficEnabled.store(enabled); }

bool PhoneLink::PhoneTrafficEnabled() const { return state_->trafficEnabled.load(); }

// Each step skips parts that were never created or are already stopped, so calling Stop before
// StartThreads, or twice, does nothing more.
void PhoneLink::Stop() {
    PhoneLinkState& s = *state_;
    std::lock_guard lock(s.threadLock);
    // The flag is set before the event and before the sockets close, so a thread woken by either
    // finds stopping already set.
    s.stopping.store(true);
    s.stop.Set();
    s.ring.Close();  // writers waiting for the dispatcher give up
    // Closing the socket ends a blocked receive, which lets the UDP thread leave its loop.
    if (s.udp) s.udp->Close();
    if (s.lanPeerUdp) s.lanPeerUdp->Close();
    if (s.tcpListener) s.tcpListener->Stop();
    if (s.bluetooth) s.bluetooth->Stop();
    if (s.fileReceiver) s.fileReceiver->Stop();
    // Threads that were never started are not joinable and are skipped.
    for (std::thread* t : {&s.udpReceive, &s.dispatch, &s.addressChange}) {
        if (t->joinable()) t->join();
    }
    // After the dispatcher, which posts jobs and asks for sessions: none starts once stopped.
    if (s.sessions) s.sessions->Stop();
    s.jobs.Stop();
    // Released only after the address thread is joined, since that thread uses the watcher by
    // reference.
    s.addressWatcher.reset();
    // Lets a later StartThreads run again.
    s.threadsStarted = false;
}

void PhoneLink::RestartBluetooth() {
    if (!state_->bluetooth) CreateBluetoothTransport();
    // CreateBluetoothTransport creates the link even when no radio is found, so this call always
    // has an object.
    state_->bluetooth->RestartBluetooth();
}

bool PhoneLink::SendBluetoothInfoToUi() {
    if (!state_->bluetooth) CreateBluetoothTransport();
    state_->bluetooth->SendBluetoothInfoToUi();
    return true;
}

std::u16string PhoneLink::RadioText() {
    if (!state_->bluetooth) CreateBluetoothTransport();
    return state_->bluetooth->RadioText();
}

// Built by LocalAddressText, not from the UDP transport as on address changes.
std::u16string PhoneLink::AddressText() { return LocalAddressText(kAddressTextCapacity); }

LanPeerHolder* PhoneLink::lanPeers() { return state_->lanPeers.get(); }

bool PhoneLink::IsKnownPhone(uint32_t ipv4) const { return state_->knownPhones.Contains(ipv4); }

CWifiNetwork_UDP* PhoneLink::phoneUdp() { return state_->udp.get(); }

CWifiNetwork_UDP* PhoneLink::lanPeerUdp() { return state_->lanPeerUdp.get(); }

CNetwork* PhoneLink::bluetoothTransport() { return state_->bluetooth ? &state_->bluetooth->transport() : nullptr; }

}  // namespace vantric::service
