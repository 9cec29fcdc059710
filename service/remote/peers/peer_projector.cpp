#include "service/remote/peers/peer_projector.h"

#include <signal.h>

#include <utility>

#include "base/log.h"
#include "common/peer/host_replies.h"
#include "common/pipe/pipe_connection.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"
#include "platform/sync/wait_status.h"

namespace vantric::service {
namespace {

constexpr char kLog[] = "projector";
// PlayerOp::Quit: type 2, length 0, and two bytes the player does not read.
constexpr uint8_t kQuitFrame[8] = {2, 0, 0, 0, 0, 0, 0, 0};
// How long a player told to quit may take before it is stopped (SIGTERM), and how long its
// end is then awaited.
constexpr int kQuitGraceMs = 3000;
constexpr int kStopWaitMs = 3000;

}  // namespace

PeerProjector::PeerProjector(PipeEndpoint* pipe, Launch launch, SendToPeer send, ProjectorConnectTiming timing)
    : pipe_(pipe), launch_(std::move(launch)), send_(std::move(send)), timing_(timing) {}

PeerProjector::~PeerProjector() { Stop(); }

void PeerProjector::Stop() {
    stop_.Set();
    std::thread relay;
    {
        std::lock_guard guard(lock_);
        relay = std::move(relay_);
    }
    if (relay.joinable()) relay.join();
}

std::optional<uint64_t> PeerProjector::Peer() const {
    std::lock_guard guard(lock_);
    return peer_;
}

void PeerProjector::JoinEndedRelay() {
    if (relay_.joinable() && !relayRunning_) relay_.join();
}

ProjectorReply PeerProjector::Open(uint64_t peerId, const platform::Event& peerEnded) {
    std::lock_guard guard(lock_);
    peer_ = peerId;
    if (relayRunning_ || stop_.Wait(0) == platform::WaitStatus::Signalled) return ProjectorReply::Busy;
    JoinEndedRelay();
    ProjectorProcess player;
    // Only a player started for this projection is taken: one that already runs belongs to
    // another projection (a phone's, for one).
    if (!launch_ || launch_(player) != 2 || !pipe_) return ProjectorReply::Busy;
    // The thread's body must be copyable: the handles travel in a shared pair.
    auto watched = std::make_shared<std::pair<platform::ProcessHandle, platform::Event>>(
        std::move(player.process), platform::Event::CopyOf(peerEnded.fd(), true));
    relayRunning_ = true;
    relay_ = platform::StartThread("projector-relay", [this, peerId, watched] {
        RelayThread(peerId, std::move(watched->first), std::move(watched->second));
    });
    if (!relay_.joinable()) relayRunning_ = false;
    for (int attempt = 0; attempt < timing_.tries && !player_; ++attempt) {
        if (attempt > 0 && stop_.Wait(static_cast<int>(timing_.interval.count())) == platform::WaitStatus::Signalled)
            break;
        player_ = pipe_->AcquireConnection(kMediaCenterPipe, true);
    }
    if (!player_) VLOG_WARN(kLog, "the projector's pipe could not be reached");
    return player_ ? ProjectorReply::Started : ProjectorReply::Busy;
}

void PeerProjector::Relay(std::span<const uint8_t> frame) {
    if (!WriteToPlayer(frame)) VLOG_DEBUG(kLog, "a player message found no projector");
}

bool PeerProjector::Close() { return WriteToPlayer(kQuitFrame); }

bool PeerProjector::WriteToPlayer(std::span<const uint8_t> frame) {
    std::lock_guard guard(lock_);
    return WriteToPlayerLocked(frame);
}

bool PeerProjector::WriteToPlayerLocked(std::span<const uint8_t> frame) {
    if (!player_) return false;
    std::lock_guard io(pipe_->ioLock());
    if (!player_->Write(frame.data(), static_cast<uint32_t>(frame.size())))
        VLOG_WARN(kLog, "a message to the projector was not written");
    return true;
}

void PeerProjector::RelayThread(uint64_t peerId, platform::ProcessHandle player, platform::Event peerEnded) {
    const int which =
        player.valid() && peerEnded.valid()
            ? platform::WaitAny({platform::WaitItem::Descriptor(player.fd()), peerEnded, stop_}, platform::kWaitForever)
            : platform::kWaitFailed;
    std::unique_lock guard(lock_);
    if (which == 0 || which == platform::kWaitFailed) {
        if (send_) send_(peerId, BuildProjectorReply(ProjectorReply::Closed));
    } else {
        WriteToPlayerLocked(kQuitFrame);
    }
    if (player_) pipe_->ReleaseConnection(player_);
    player_.reset();
    if (which != 0 && which != platform::kWaitFailed) {
        // A player that never had its Init ignores Quit: it is stopped, so the next
        // projection finds no player in its way.
        guard.unlock();
        if (!player.Wait(kQuitGraceMs)) {
            VLOG_INFO(kLog, "the projector did not quit: stopping it");
            if (!player.Signal(SIGTERM) || !player.Wait(kStopWaitMs)) VLOG_WARN(kLog, "the projector did not end");
        }
        guard.lock();
    }
    relayRunning_ = false;
}

}  // namespace vantric::service
