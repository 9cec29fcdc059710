// The programs at the other end of a pipe, as tests stand in for them (see
// recording_pipe_server.h).
#pragma once

#include <string>

#include "common/pipe/pipe_names.h"
#include "common/protocol/service_op.h"
#include "tests/support/pipe/recording_pipe_server.h"

namespace vantric::test {

// QuorelService toward the desktop app (or, given its pipe, the projector): every request
// it did not script gets an empty reply unless told otherwise.
class FakeService : public RecordingPipeServer {
public:
    explicit FakeService(std::u16string peerPipe = kAppPipe, Unscripted unscripted = Unscripted::EmptyReply)
        : RecordingPipeServer(kServicePipe, std::move(peerPipe), unscripted) {}
};

// The desktop app toward the service: it answers only what a test scripts.
class FakeDesktopApp : public RecordingPipeServer {
public:
    FakeDesktopApp() : RecordingPipeServer(kAppPipe, kServicePipe, Unscripted::NoReply) {}
};

}  // namespace vantric::test
