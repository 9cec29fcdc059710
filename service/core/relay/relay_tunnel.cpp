/*
 * Runs the relay tunnel's UDP socket and its three threads. Start binds the socket, stores the
 * candidate servers and launches the probe thread. In that thread ChooseServer sends sealed probes
 * and takes the first candidate whose answer authenticates; the thread then starts the keep-alive
 * and receive threads and ends. liveThreads_ counts the threads still running, so Start refuses
 * while any remains. Stop wakes the threads through stop_, stopEvent_ and a socket shutdown, then
 * joins them. Every authenticated packet goes through HandlePacket, which updates the link state
 * for keep-alives and passes Data to the host or sends back a refusal.
 */
#include "service/core/relay/relay_tunnel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/log_limit.h"
#include "base/runtime_config.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"

namespace vantric::service {
namespace {

// The refusal sent back for a Data packet while remote connections are off.
constexpr uint8_t kRemoteConnectionsOff = 5;

// Only the IPv4 address is compared, not the port, so a datagram from any port of a candidate's
// address matches.
bool SameHost(const sockaddr_in& a, const sockaddr_in& b) { return a.sin_addr.s_addr == b.sin_addr.s_addr; }

int Milliseconds(std::chrono::milliseconds duration) {
    // Negative durations become 0, so a deadline that has already passed gives a zero wait rather
    // than a negative timeout.
    return static_cast<int>(std::max<int64_t>(0, duration.count()));
}

}  // namespace

RelayTunnelConfig RelayTunnelConfig::FromConfig() {
    RelayTunnelConfig config;
    config.bindAddress = RuntimeConfig::Get().bindAddress;
    config.port = RuntimeConfig::Get().ports.relay;
    return config;
}

RelayTunnel::RelayTunnel(RelayTunnelHost& host, RelayTunnelConfig config) : host_(host), config_(std::move(config)) {}

RelayTunnel::~RelayTunnel() { Stop(); }

int RelayTunnel::Start(const std::vector<sockaddr_in>& servers) {
    std::lock_guard start(startLock_);
    // A non-zero count means a thread of the previous start still runs. Threads that already ended
    // have lowered the count, so they are joined below instead.
    if (liveThreads_.load() > 0) return RelayStart::AlreadyRunning;
    if (servers.empty()) {
        SetLinkState(RelayLinkState::Stopped);
        return RelayStart::NoServers;
    }
    // Threads of an earlier start that ended by themselves (a receive error) are collected.
    JoinThreads();

    platform::SocketResult opened = platform::OpenUdpSocket(config_.bindAddress, config_.port);
    if (opened.error) {
        VLOG_ERROR("relay", "bind of %s:%u failed: %s", config_.bindAddress.c_str(), config_.port,
                   std::strerror(opened.error));
        return RelayStart::BindFailed;
    }
    {
        std::unique_lock socket(socketLock_);
        socket_ = std::move(opened.socket);
    }
    {
        std::lock_guard server(serverLock_);
        candidates_ = servers;
        chosen_.reset();
    }
    // stop_ and the event are reset only after the old threads were joined, so no thread of an
    // earlier start sees the new run's flags.
    stop_.store(false);
    stopEvent_.Reset();
    {
        std::lock_guard state(stateLock_);
        lastKeepAlive_ = {};
    }
    SetLinkState(RelayLinkState::Searching);
    // The count is raised before the thread exists, so the thread's own decrement at its end
    // cannot take it below zero. If the thread could not be made, the increment is undone.
    liveThreads_.fetch_add(1);
    probe_ = platform::StartThread("relay probe", [this] { ProbeThread(); });
    if (!probe_.joinable()) liveThreads_.fetch_sub(1);
    return RelayStart::Started;
}

void RelayTunnel::Stop() {
    std::lock_guard start(startLock_);
    // stop_ is set before the event and the shutdown, so a thread woken by either one sees it and
    // leaves its loop.
    stop_.store(true);
    stopEvent_.Set();
    {
        // The shutdown needs only the shared lock because the descriptor stays open; it wakes the
        // receive thread blocked in ReceiveDatagram, which then finds stop_ set.
        std::shared_lock socket(socketLock_);
        socket_.Shutdown();
    }
    // The threads are joined before the socket is closed, so none of them uses a closed
    // descriptor.
    JoinThreads();
    {
        std::unique_lock socket(socketLock_);
        socket_.Close();
    }
    SetLinkState(RelayLinkState::Stopped);
}

void RelayTunnel::JoinThreads() {
    // The probe thread makes the other two; once it is joined they are fixed.
    if (probe_.joinable()) probe_.join();
    if (keepAlive_.joinable()) keepAlive_.join();
    if (receive_.joinable()) receive_.join();
}

int RelayTunnel::Send(std::span<const uint8_t> payload) {
    // This is checked before a server is looked up. With the 2-byte kind and the 32-byte header, a
    // full 1490-byte payload makes a 1524-byte packet.
    if (payload.size() > kMaxRelayPayload) return RelaySend::TooLong;
    const std::optional<sockaddr_in> server = ChosenServer();
    // Until the probe has chosen a server (Start clears the choice), sends fail with SendFailed.
    if (!server) return RelaySend::SendFailed;
    return SendPacket(RelayPacketKind::Data, payload, *server);
}

RelayLinkState RelayTunnel::State() const {
    std::lock_guard state(stateLock_);
    return state_;
}

uint16_t RelayTunnel::BoundPort() const {
    std::shared_lock socket(socketLock_);
    return socket_.valid() ? platform::BoundPort(socket_.fd()) : 0;
}

int RelayTunnel::SendPacket(RelayPacketKind kind, std::span<const uint8_t> payload, const sockaddr_in& to) {
    // The keys are fetched for each packet, so a change of account applies from the next packet
    // on.
    const std::optional<RelayKeys> keys = host_.Keys();
    if (!keys) return RelaySend::SealFailed;
    std::vector<uint8_t> packet;
    if (SealRelayPacket(*keys, kind, payload, packet) < 0) return RelaySend::SealFailed;
    // Sealing happens before the lock is taken, so the lock is held only for the send. The shared
    // lock keeps Start and Stop from replacing or closing the socket while the datagram goes out.
    std::shared_lock socket(socketLock_);
    if (!socket_.valid()) return RelaySend::SendFailed;
    if (platform::SendDatagram(socket_.fd(), packet.data(), packet.size(), to) != 0) return RelaySend::SendFailed;
    return static_cast<int>(packet.size());
}

std::optional<sockaddr_in> RelayTunnel::ChosenServer() const {
    std::lock_guard server(serverLock_);
    return chosen_;
}

void RelayTunnel::ProbeThread() {
    // The two worker threads are made only once a server is chosen and no stop was asked for.
    // Otherwise the probe thread ends alone and the link state is not touched here.
    if (ChooseServer() && !stop_.load()) {
        // Both increments come first, and one is undone for each thread that could not be made.
        // This thread drops its own count last, so the total never reaches zero while a worker it
        // started still runs.
        liveThreads_.fetch_add(2);
        keepAlive_ = platform::StartThread("relay keepalive", [this] { KeepAliveThread(); });
        if (!keepAlive_.joinable()) liveThreads_.fetch_sub(1);
        receive_ = platform::StartThread("relay receive", [this] { ReceiveThread(); });
        if (!receive_.joinable()) liveThreads_.fetch_sub(1);
    }
    liveThreads_.fetch_sub(1);
}

bool RelayTunnel::ChooseServer() {
    std::vector<sockaddr_in> candidates;
    {
        std::lock_guard server(serverLock_);
        candidates = candidates_;
    }
    // A single candidate is taken without probing. The link stays Searching until the receive
    // thread gets the first keep-alive answer.
    if (candidates.size() == 1) {
        std::lock_guard server(serverLock_);
        chosen_ = candidates.front();
        return true;
    }
    // The order in which candidates are probed changes from start to start.
    std::shuffle(candidates.begin(), candidates.end(), std::mt19937(std::random_device{}()));

    const int fd = socket_.fd();
    uint8_t probe[8];
    // The probe's 8 bytes are the local IPv4 address as stored, the socket's bound port, and the
    // protocol version; the last two are big-endian.
    ByteWriter w(probe, sizeof probe);
    const uint32_t localIpv4 = host_.LocalIpv4();  // network order, sent as stored
    w.Bytes(&localIpv4, sizeof localIpv4);
    w.U16Be(platform::BoundPort(fd));
    w.U16Be(static_cast<uint16_t>(kHostProtocolVersion));

    std::vector<uint8_t> answer(kMaxRelayDatagram);
    // Each round reseals the probe with the current keys, sends it to every candidate and then
    // waits up to probeWait for an answer. Rounds repeat until a candidate answers or stop_ is
    // set.
    while (!stop_.load()) {
        const std::optional<RelayKeys> keys = host_.Keys();
        std::vector<uint8_t> packet;
        if (!keys || SealRelayPacket(*keys, RelayPacketKind::KeepAlive, probe, packet) < 0) {
            VLOG_ERROR("relay", "no probe could be sealed; the relay stays unreachable");
            return false;
        }
        for (const sockaddr_in& candidate : candidates)
            platform::SendDatagram(fd, packet.data(), packet.size(), candidate);

        const auto deadline = std::chrono::steady_clock::now() + config_.probeWait;
        while (!stop_.load()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // A wait result other than 0, whether timeout or error, ends this round, and a fresh
            // probe goes out.
            if (left.count() <= 0 || platform::WaitReadable(fd, Milliseconds(left)) != 0) break;
            sockaddr_in from{};
            size_t n = 0;
            // A failed read goes back to waiting for the rest of the round.
            if (platform::ReceiveDatagram(fd, answer.data(), answer.size(), n, from, false) != 0 || stop_.load())
                continue;
            // Only a candidate whose answer carries the account's key becomes the server.
            const auto candidate = std::find_if(candidates.begin(), candidates.end(),
                                                [&from](const sockaddr_in& c) { return SameHost(c, from); });
            if (candidate == candidates.end()) continue;
            // min bounds the span by the buffer. An answer that fails authentication under the
            // current keys is ignored, and the wait goes on.
            const std::optional<RelayMessage> message =
                OpenRelayPacket(*keys, std::span(answer.data(), std::min(n, answer.size())));
            if (!message) continue;
            {
                std::lock_guard server(serverLock_);
                chosen_ = *candidate;
            }
            // The winning answer is handled like any received packet, so a keep-alive answer marks
            // the link Connected at once.
            HandlePacket(*message);
            return true;
        }
    }
    return false;
}

void RelayTunnel::KeepAliveThread() {
    uint8_t version[2];
    ByteWriter(version, sizeof version).U16Be(static_cast<uint16_t>(kHostProtocolVersion));
    const std::optional<sockaddr_in> server = ChosenServer();
    // server is read once when the thread begins; the chosen server stays fixed for the rest of
    // this run.
    while (!stop_.load() && server) {
        const std::optional<RelayKeys> keys = host_.Keys();
        std::vector<uint8_t> packet;
        if (!keys || SealRelayPacket(*keys, RelayPacketKind::KeepAlive, version, packet) < 0) {
            VLOG_ERROR("relay", "no keep-alive could be sealed; keep-alives stop");
            break;
        }
        // While phone traffic is off, no keep-alive goes out, but the silence check below still
        // runs, so the link falls back to Searching.
        if (host_.PhoneTrafficEnabled()) platform::SendDatagram(socket_.fd(), packet.data(), packet.size(), *server);
        // Any wake other than a timeout, which means Stop's event, ends the loop at once.
        if (stopEvent_.Wait(Milliseconds(config_.keepAliveInterval)) != platform::WaitStatus::Timeout) break;
        std::lock_guard state(stateLock_);
        // With the defaults, an answer last seen 31 s ago gives 31000 ms, which is above the 30000
        // ms limit, so the state goes to Searching. The next keep-alive answer in HandlePacket
        // brings it back to Connected.
        if (config_.now() - lastKeepAlive_ > config_.silenceLimit) SetLinkStateLocked(RelayLinkState::Searching);
    }
    liveThreads_.fetch_sub(1);
}

void RelayTunnel::ReceiveThread() {
    const std::optional<sockaddr_in> server = ChosenServer();
    std::vector<uint8_t> datagram(kMaxRelayDatagram);
    while (!stop_.load() && server) {
        sockaddr_in from{};
        size_t n = 0;
        // This blocks until a datagram arrives or Stop's shutdown wakes it.
        const int error = platform::ReceiveDatagram(socket_.fd(), datagram.data(), datagram.size(), n, from);
        // Any other error ends the thread with the state Stopped. A later Start is accepted once
        // liveThreads_ is zero, and it joins these threads.
        if (error != 0 && error != ESHUTDOWN) {
            VLOG_ERROR("relay", "receive failed: %s", std::strerror(error));
            break;
        }
        if (stop_.load()) break;
        if (error == ESHUTDOWN) continue;
        // Datagrams from any other address are dropped before decryption.
        if (!SameHost(from, *server)) continue;
        const std::optional<RelayKeys> keys = host_.Keys();
        if (!keys) continue;
        const std::optional<RelayMessage> message =
            OpenRelayPacket(*keys, std::span(datagram.data(), std::min(n, datagram.size())));
        if (message) HandlePacket(*message);
    }
    SetLinkState(RelayLinkState::Stopped);
    liveThreads_.fetch_sub(1);
}

void RelayTunnel::HandlePacket(const RelayMessage& message) {
    switch (message.kind) {
        // A keep-alive answer resets the silence clock and marks the link Connected.
        case static_cast<uint16_t>(RelayPacketKind::KeepAlive): {
            std::lock_guard state(stateLock_);
            lastKeepAlive_ = config_.now();
            SetLinkStateLocked(RelayLinkState::Connected);
            return;
        }
        case static_cast<uint16_t>(RelayPacketKind::Data): {
            ByteReader r(message.payload);
            // The first 4 bytes are the tunnel's id for the peer; a payload shorter than that is
            // dropped.
            const uint32_t id = r.U32Be();
            if (!r.ok()) return;
            if (host_.RemoteConnectionsAllowed()) {
                const std::span<const uint8_t> text = r.Rest();
                host_.DeliverSignal(RelayPeerId(id),
                                    std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
                return;
            }
            // The refusal echoes the 4 id bytes exactly as received, followed by code 5, and goes
            // back through Send as a Data packet.
            const uint8_t refusal[5] = {message.payload[0], message.payload[1], message.payload[2], message.payload[3],
                                        kRemoteConnectionsOff};
            Send(refusal);
            return;
        }
        default: return;
    }
}

void RelayTunnel::SetLinkState(RelayLinkState state) {
    std::lock_guard lock(stateLock_);
    SetLinkStateLocked(state);
}

void RelayTunnel::SetLinkStateLocked(RelayLinkState state) {
    // A repeated state is not reported, so the host hears only real changes. The host is called
    // with stateLock_ held and before state_ is updated.
    if (state == state_) return;
    host_.LinkStateChanged(state);
    state_ = state;
}

}  // namespace vantric::service
