// The service's stop ends a peer's projection: the relay thread stops the player and ends,
// and no later open starts another player.
#include <gtest/gtest.h>

#include <chrono>

#include "common/pipe/pipe_endpoint.h"
#include "platform/process/spawn.h"
#include "platform/sync/event.h"
#include "service/remote/peers/peer_projector.h"

namespace vantric::service {
namespace {

using namespace std::chrono_literals;

TEST(PeerProjectorStop, StopEndsTheRunningPlayerAndLaterOpensAreBusy) {
    PipeEndpoint pipe(u"vantric-test-projector-service", u"vantric-test-projector-app");
    platform::ProcessHandle watcher;
    int launches = 0;
    // A player that never answers on its pipe nor quits when told: the relay must stop it.
    auto launch = [&](ProjectorProcess& info) {
        ++launches;
        info.process = platform::Spawn({.path = "/bin/sleep", .arguments = {"600"}});
        info.pid = info.process.pid();
        watcher = platform::ProcessHandle::Open(info.pid);
        return 2;
    };
    PeerProjector projector(&pipe, launch, nullptr, {.tries = 1, .interval = 0ms});
    platform::Event peerEnded(true, false);

    projector.Open(7, peerEnded);
    ASSERT_EQ(launches, 1);
    ASSERT_TRUE(watcher.valid());
    EXPECT_FALSE(watcher.HasExited());

    projector.Stop();
    EXPECT_TRUE(watcher.HasExited()) << "the player outlived the relay's stop";
    EXPECT_EQ(projector.Open(8, peerEnded), ProjectorReply::Busy);
    EXPECT_EQ(launches, 1) << "an open after the stop started a player";
}

}  // namespace
}  // namespace vantric::service
