// The desktop app's requests to the service on `quorel_pipe_service`. Each exchange opens
// the pipe anew and blocks until the service answers: never called on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/protocol/service_op.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::app {

class ServiceLink {
public:
    explicit ServiceLink(PipeEndpoint& pipe) : pipe_(pipe) {}
    virtual ~ServiceLink() = default;

    // Runs (on the requesting thread) after each exchange that failed; set before the first
    // request.
    void SetFailureHook(std::function<void()> hook) { failed_ = std::move(hook); }

    // A request without reply; false when it could not be sent.
    virtual bool Notify(ServiceOp op, std::span<const uint8_t> payload = {});
    // A request and its reply (at most `capacity` bytes); nullopt when the exchange failed.
    virtual std::optional<std::vector<uint8_t>> Request(ServiceOp op, std::span<const uint8_t> payload,
                                                        uint32_t capacity);

private:
    bool Failed();

    PipeEndpoint& pipe_;
    std::function<void()> failed_;
};

}  // namespace vantric::app
