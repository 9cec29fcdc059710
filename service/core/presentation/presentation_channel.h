// The presentation channel: a connection to the capture helper's pipe of its own, held for
// one phone session and separate from the input channel's, so input never waits behind a
// slide picture the helper takes seconds to make. Each request is built in the session's
// frame buffer and written whole, and its reply is read on the same connection.
//
// Threads: used by its session's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/protocol/capture_op.h"

namespace vantric {
class PipeEndpoint;
class PipeConnection;
}  // namespace vantric

namespace vantric::service {

class PresentationChannel {
public:
    explicit PresentationChannel(PipeEndpoint& endpoint);
    ~PresentationChannel();
    PresentationChannel(const PresentationChannel&) = delete;
    PresentationChannel& operator=(const PresentationChannel&) = delete;

    // Opens the connection; false when the helper cannot be reached (requests then fail).
    bool Acquire();
    // Closes the connection.
    void Release();

    // Writes op with payload. No reply is read when reply is empty. The reply's length, or
    // none when the write or read failed or the reply did not fit.
    std::optional<size_t> Request(CaptureOp op, std::span<const uint8_t> payload, std::span<uint8_t> reply = {});

private:
    PipeEndpoint& endpoint_;
    std::shared_ptr<PipeConnection> connection_;
    std::vector<uint8_t> frame_;
};

}  // namespace vantric::service
