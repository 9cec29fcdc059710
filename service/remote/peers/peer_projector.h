// A remote peer's projection: starts QuorelPlayer in pipe mode, holds the service's
// connection to its pipe and relays the peer's PlayerOp frames on it, and watches the player
// and the peer: when the peer goes the player is told to quit (and stopped with SIGTERM when
// it does not), when the player ends the peer hears 0A 03. One projection at a time for the
// whole host.
//
// Threads: Open, Relay and Close run on the peers' session threads; the relay thread
// ("projector-relay") watches the player and the peer. `lock_` guards the peer, the
// connection and the thread; every write to the player takes it, so the relay thread's
// release never races a write.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "common/peer/peer_protocol.h"
#include "platform/sync/event.h"
#include "service/core/helpers/helper_launcher.h"

namespace vantric {
class PipeConnection;
class PipeEndpoint;
}  // namespace vantric

namespace vantric::service {

// How Open waits for the started player's pipe.
struct ProjectorConnectTiming {
    int tries = 10;
    std::chrono::milliseconds interval{1000};
};

class PeerProjector {
public:
    // Starts the player: LaunchMediaProjector's result (2 started, 1 one already runs, 0 none).
    using Launch = std::function<int(ProjectorProcess& info)>;
    // Sends bytes to the peer of that id.
    using SendToPeer = std::function<void(uint64_t peerId, std::span<const uint8_t> bytes)>;

    PeerProjector(PipeEndpoint* pipe, Launch launch, SendToPeer send, ProjectorConnectTiming timing = {});
    // Tells a running player to quit and joins the relay thread.
    ~PeerProjector();
    PeerProjector(const PeerProjector&) = delete;
    PeerProjector& operator=(const PeerProjector&) = delete;

    // PeerProjectorMsg::Open from this peer; `peerEnded` is set for good when the peer goes.
    // The answer: Started when the player's pipe was reached, else Busy.
    ProjectorReply Open(uint64_t peerId, const platform::Event& peerEnded);
    // PeerProjectorMsg::PlayerOp: one whole pipe message for the player; dropped without one.
    void Relay(std::span<const uint8_t> frame);
    // PeerProjectorMsg::Close: the player is told to quit; false when none is open (the peer
    // then hears Closed).
    bool Close();

    // The peer that sent Open last, also when it was answered Busy.
    std::optional<uint64_t> Peer() const;

    // The service stops: a running relay tells its player to quit and ends; later opens are
    // answered Busy.
    void Stop();

private:
    void RelayThread(uint64_t peerId, platform::ProcessHandle player, platform::Event peerEnded);
    bool WriteToPlayer(std::span<const uint8_t> frame);
    // Under lock_.
    bool WriteToPlayerLocked(std::span<const uint8_t> frame);
    void JoinEndedRelay();

    PipeEndpoint* const pipe_;
    const Launch launch_;
    const SendToPeer send_;
    const ProjectorConnectTiming timing_;
    platform::Event stop_{true, false};

    mutable std::mutex lock_;
    std::optional<uint64_t> peer_;
    std::shared_ptr<PipeConnection> player_;
    std::thread relay_;
    std::atomic<bool> relayRunning_{false};
};

}  // namespace vantric::service
