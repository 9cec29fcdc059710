// The presentation channel: a connection to the capture helper's pipe held for one phone
// session (a counted hold of the cached connection the input channel also uses). Each
// request is built in the session's frame buffer and written whole; a reply is read in the
// same hold of the endpoint's I/O lock as its write, so replies never cross with another
// thread's exchange on the same connection.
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

    // Takes the connection; false when the helper cannot be reached (requests then fail).
    bool Acquire();
    // Lets the connection go.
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
