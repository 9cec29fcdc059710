// A remote-desktop viewer for the end-to-end tests and the benchmark: the built
// libchannel.so loaded into this process (its one engine), LAN signalling over a UDP socket
// to the service's phone port, and the peer codec. Video packets are joined into H.264
// units as they arrive; every other host message is kept in order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/media/packet_reassembler.h"

namespace vantric::test {

using Bytes = std::vector<uint8_t>;
using ViewerClock = std::chrono::steady_clock;

struct VideoUnit {
    ViewerClock::time_point arrived;
    Bytes bytes;
};

struct LanViewerOptions {
    // The client id the hello names; none: one of this viewer's own. Viewers started from
    // one installation share it.
    std::optional<uint64_t> clientId{};
    // The loopback address (host order) the viewer's socket is bound to: the address its
    // hello and signalling come from.
    uint32_t address = 0x7F000001u;
};

class LanViewer {
public:
    // Loads and starts the library on first use (QUOREL_RTC_LOOPBACK=1: host candidates on
    // 127.0.0.1) and opens the viewer's UDP socket (a port of its own). Several viewers may
    // live side by side, each with its own peer.
    explicit LanViewer(uint16_t phonePort, LanViewerOptions options = {});
    // Ends the peer and the socket's reader.
    ~LanViewer();
    LanViewer(const LanViewer&) = delete;
    LanViewer& operator=(const LanViewer&) = delete;

    // True when the library loaded and the socket is open.
    bool ready() const { return ready_; }
    // Sends a hello (the viewer's route kind, this viewer's client id) until HelloAck arrives.
    bool SayHello(std::chrono::milliseconds timeout);
    // Creates the caller peer; true once its data channel is open.
    bool Connect(std::chrono::milliseconds timeout);
    bool Send(std::span<const uint8_t> message);
    // Says hello, connects and signs in with full access as `name`: with `password` after
    // the host offered its sign-in methods, or, without one, accepted at once.
    bool SignIn(std::u16string_view name, std::string_view password = {});

    // The next host message that is not a media packet (video or cursor).
    std::optional<Bytes> NextMessage(std::chrono::milliseconds timeout);
    // Skips messages until one equals `expected`; false (with the messages seen) otherwise.
    bool WaitMessage(const Bytes& expected, std::chrono::milliseconds timeout, std::string* seen = nullptr);
    // The next whole video unit.
    std::optional<VideoUnit> NextUnit(std::chrono::milliseconds timeout);
    // Units that arrived and were not taken yet are dropped.
    void DropUnits();
    bool closed();

    uint64_t clientId() const { return clientId_; }

    // Library callbacks (called on its threads through the process-wide list of viewers,
    // for the viewer whose caller peer it is).
    bool Owns(uint64_t peerId) const { return callerPeerId_.load() == peerId; }
    void OnSignal(std::string_view text);
    void OnData(const uint8_t* bytes, uint32_t length);
    void OnState(int state);

private:
    void ReadDatagrams();
    bool SendDatagram(std::span<const uint8_t> datagram);

    bool ready_ = false;
    uint16_t phonePort_;
    uint32_t address_;
    uint64_t clientId_;
    int socket_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
    std::atomic<bool> helloAcked_{false};
    std::atomic<uint64_t> callerPeerId_{0};

    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool closed_ = false;
    std::deque<Bytes> messages_;
    std::deque<VideoUnit> units_;
    PacketReassembler reassembler_;
};

}  // namespace vantric::test
