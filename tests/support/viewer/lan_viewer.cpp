/*
 * Acts as a viewer on the local network against the service. It announces itself with a hello
 * datagram to the phone port, opens a caller peer through the process-wide channel library, relays
 * the library's signaling over that same UDP socket, and collects the peer's data into queues of
 * messages and reassembled video units. The library's callbacks reach a viewer through a global
 * list guarded by one lock, while the public waits read the queues under the viewer's own mutex
 * and condition variable. The order of use is SayHello, Connect, then Send and the waits; SignIn
 * does all of these.
 */
#include "tests/support/viewer/lan_viewer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/peer/discovery_messages.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/session_messages.h"
#include "libs/channel/binding/channel_binding.h"
#include "tests/support/viewer/password_digest.h"

namespace vantric::test {
namespace {

// The viewers the library's callbacks reach; the lock is held while one of them runs, so a
// viewer is never used after its destructor took it out.
std::mutex g_viewerLock;
// A viewer is added in the constructor once its socket is bound, and taken out in the destructor
// before its reader thread stops.
std::vector<LanViewer*> g_viewers;

// The caller holds g_viewerLock. The first viewer that owns the peer wins, and the result is null
// when none does.
LanViewer* ViewerOf(uint64_t peerId) {
    for (LanViewer* viewer : g_viewers)
        if (viewer->Owns(peerId)) return viewer;
    return nullptr;
}

int ViewerSignal(RtcPeer* peer, const char* text, uint32_t length) {
    std::lock_guard guard(g_viewerLock);
    if (LanViewer* viewer = ViewerOf(peer->peerId)) viewer->OnSignal(std::string_view(text, length));
    return 0;
}

int ViewerData(RtcPeer* peer, const uint8_t* bytes, uint32_t length) {
    std::lock_guard guard(g_viewerLock);
    if (LanViewer* viewer = ViewerOf(peer->peerId)) viewer->OnData(bytes, length);
    return 0;
}

void ViewerState(RtcPeer* peer, int state) {
    std::lock_guard guard(g_viewerLock);
    if (LanViewer* viewer = ViewerOf(peer->peerId)) viewer->OnState(state);
}

int ViewerAlloc(RtcPeer*, int) { return 0; }

struct ChannelLibrary {
    bool started = false;
    ChannelBinding binding;
};

// The process's one engine, started on first use and kept until the process ends.
const ChannelLibrary& Library() {
    // Initialized once, thread-safely, by the first caller. The loopback variable is set in this
    // process's environment before the library is bound and started.
    static const ChannelLibrary library = [] {
        ChannelLibrary l;
        setenv("QUOREL_RTC_LOOPBACK", "1", 1);
        std::optional<ChannelBinding> binding = BindChannel(CHANNEL_LIBRARY_DIR);
        // Without the library or its createCallerPeer entry, started stays false and every viewer
        // stays not ready.
        if (!binding || !binding->api.createCallerPeer) return l;
        l.binding = std::move(*binding);
        // The callbacks registered here serve every viewer of the process. started is true only
        // when init returns 0.
        l.started = l.binding.api.init(ViewerSignal, ViewerData, ViewerState, ViewerAlloc, -1) == 0;
        return l;
    }();
    return library;
}

const ChannelApi& Channel() { return Library().binding.api; }

uint64_t NewClientId() {
    static std::atomic<uint32_t> next{1};
    // The high bits are fixed, the pid is shifted left by 16 and the low bits count up per
    // process. Example: pid 1234 with counter 1 gives 0x5A00000004D20001.
    return 0x5A00000000000000ull | (static_cast<uint64_t>(getpid()) << 16) | next++;
}

}  // namespace

LanViewer::LanViewer(uint16_t phonePort, LanViewerOptions options)
    : phonePort_(phonePort), address_(options.address), clientId_(options.clientId.value_or(NewClientId())) {
    // With no engine the viewer stays not ready, and it has no socket and no thread.
    if (!Library().started) return;
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(address_);
    // The port is left at 0, so the system picks a free one on address_. A failure here leaves
    // ready_ false.
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    {
        std::lock_guard guard(g_viewerLock);
        g_viewers.push_back(this);
    }
    reader_ = std::thread([this] { ReadDatagrams(); });
    // ready_ is set only after the socket is bound, the viewer is registered and the reader runs.
    ready_ = true;
}

LanViewer::~LanViewer() {
    // The peer is disconnected first, and the viewer then leaves the list under the lock. No
    // callback can reach it after that, while the thread and socket are torn down.
    if (const uint64_t peer = callerPeerId_.load()) Channel().disconnectPeer(peer);
    {
        std::lock_guard guard(g_viewerLock);
        std::erase(g_viewers, this);
    }
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    if (socket_ >= 0) close(socket_);
}

bool LanViewer::SendDatagram(std::span<const uint8_t> datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(phonePort_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(datagram.size());
}

void LanViewer::ReadDatagrams() {
    std::vector<uint8_t> buffer(65536);
    while (!stopping_) {
        pollfd p{socket_, POLLIN, 0};
        // A 50 ms poll limits how long stopping_ goes unchecked, and so how long the destructor's
        // join waits.
        if (poll(&p, 1, 50) != 1) continue;
        const ssize_t n = recv(socket_, buffer.data(), buffer.size(), 0);
        if (n <= 0) continue;
        // A one-byte HelloAck sets helloAcked_. For a Signal datagram, the text after its type
        // byte goes to the library for this viewer's peer. Any other datagram is dropped.
        if (buffer[0] == static_cast<uint8_t>(DiscoveryMsg::HelloAck) && n == 1) {
            helloAcked_ = true;
        } else if (buffer[0] == static_cast<uint8_t>(DiscoveryMsg::Signal)) {
            Channel().messageFromPeer(0, callerPeerId_.load(), reinterpret_cast<const char*>(buffer.data()) + 1,
                                      static_cast<uint32_t>(n - 1));
        }
    }
}

bool LanViewer::SayHello(std::chrono::milliseconds timeout) {
    const Bytes hello = BuildLanHello({.kind = kViewerRouteKind,
                                       .idA = clientId_,
                                       .idB = clientId_,
                                       .name = u"e2e viewer",
                                       .appVersion = "7.8.1",
                                       .platformName = "linux"});

    const auto deadline = ViewerClock::now() + timeout;
    while (ViewerClock::now() < deadline) {
        if (!SendDatagram(hello)) return false;
        // Resends the hello about every 200 ms (10 waits of 20 ms) until it is acknowledged or the
        // deadline passes. A failed send ends the attempt at once.
        for (int i = 0; i < 10 && !helloAcked_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (helloAcked_) return true;
    }
    return false;
}

bool LanViewer::Connect(std::chrono::milliseconds timeout) {
    {
        // The library calls back on its own thread; under the lock, the peer is this
        // viewer's before its first callback looks for its viewer.
        std::lock_guard guard(g_viewerLock);
        const uint64_t peer = Channel().createCallerPeer(0);
        if (peer == 0) return false;
        callerPeerId_ = peer;
    }
    std::unique_lock lock(mutex_);
    // Waits until the library reports the peer open or closed. The result is true only when it
    // opened, so a closed peer or a timeout gives false.
    return changed_.wait_for(lock, timeout, [this] { return open_ || closed_; }) && open_;
}

bool LanViewer::Send(std::span<const uint8_t> message) {
    // Sends on the caller peer's data channel. The result is true when the library returns 0.
    return Channel().sendToDataChannel(callerPeerId_.load(), message.data(), static_cast<uint32_t>(message.size())) ==
           0;
}

// Signaling from the library goes to the service as a Signal datagram on the phone port.
void LanViewer::OnSignal(std::string_view text) { SendDatagram(BuildSignal(text)); }

void LanViewer::OnData(const uint8_t* bytes, uint32_t length) {
    // An empty message is ignored. Otherwise the first byte decides what happens to the message.
    if (length == 0) return;
    std::lock_guard guard(mutex_);
    switch (static_cast<HostToPeerMsg>(bytes[0])) {
        case HostToPeerMsg::Video: {
            const uint8_t* unit = nullptr;
            size_t unitLength = 0;
            // Video fragments feed the reassembler. Only a complete unit is queued, stamped with
            // the time it arrived.
            if (reassembler_.Push(bytes + 1, length - 1, unit, unitLength) == PacketReassembler::kUnitReady)
                units_.push_back({ViewerClock::now(), Bytes(unit, unit + unitLength)});
            break;
        }
        case HostToPeerMsg::CursorLegacy:
        // Cursor messages are dropped without waking any waiter.
        case HostToPeerMsg::Cursor: return;
        // Other messages are queued whole, type byte included, for NextMessage and WaitMessage.
        default: messages_.emplace_back(bytes, bytes + length); break;
    }
    changed_.notify_all();
}

void LanViewer::OnState(int state) {
    std::lock_guard guard(mutex_);
    // open_ and closed_ only ever turn true. Connect waits for either one.
    if (state == kRtcPeerOpen) open_ = true;
    if (state == kRtcPeerClosed) closed_ = true;
    changed_.notify_all();
}

bool LanViewer::SignIn(std::u16string_view name, std::string_view password) {
    using namespace std::chrono_literals;
    // The steps run in order: hello acknowledged within 5 s, peer open within 40 s, then the
    // viewer's hello with full access. The first step that fails ends the sign-in with false.
    if (!ready() || !SayHello(5s) || !Connect(40s) || !Send(BuildHello(static_cast<uint8_t>(PeerAccess::Full), name)))
        return false;
    // With a password, the host must first offer the sign-in methods message built with false, and
    // only then is the digest sent. Without a password this step is skipped.
    if (!password.empty() &&
        (!WaitMessage(BuildSignInMethods(false), 10s) || !Send(BuildPassword(PasswordDigest(password)))))
        return false;
    // Sign-in succeeds only when the Accepted status arrives within 10 s, after any other
    // messages.
    return WaitMessage(BuildSignInStatus(SignInStatus::Accepted), 10s);
}

std::optional<Bytes> LanViewer::NextMessage(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A false result from wait_for means the timeout passed with the queue still empty.
    if (!changed_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) return std::nullopt;
    Bytes message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

bool LanViewer::WaitMessage(const Bytes& expected, std::chrono::milliseconds timeout, std::string* seen) {
    const auto deadline = ViewerClock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ViewerClock::now());
        // One deadline covers the whole search, and each wait gets whatever time is left.
        if (left.count() <= 0) return false;
        const std::optional<Bytes> message = NextMessage(left);
        if (!message) return false;
        if (*message == expected) return true;
        // Messages that do not match are consumed. With seen set they are appended as decimal
        // bytes; for example {3, 1} adds "3 1 | ".
        if (seen) {
            for (uint8_t b : *message) *seen += std::to_string(b) + " ";
            *seen += "| ";
        }
    }
}

std::optional<VideoUnit> LanViewer::NextUnit(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return !units_.empty(); })) return std::nullopt;
    VideoUnit unit = std::move(units_.front());
    units_.pop_front();
    return unit;
}

// Discards the queued video units, so a later NextUnit sees only units that arrive afterwards.
void LanViewer::DropUnits() {
    std::lock_guard guard(mutex_);
    units_.clear();
}

bool LanViewer::closed() {
    // Read under the mutex because OnState sets the flag on the library's callback thread.
    std::lock_guard guard(mutex_);
    return closed_;
}

}  // namespace vantric::test
