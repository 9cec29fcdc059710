/*
 * Holds at most one connection to the capture helper's pipe, opened by Acquire and dropped by
 * Release or destruction. Request fails with nullopt until Acquire has succeeded.
 */
#include "service/core/presentation/presentation_channel.h"

#include <algorithm>

#include "base/log.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"

namespace vantric::service {

PresentationChannel::PresentationChannel(PipeEndpoint& endpoint) : endpoint_(endpoint) {}

PresentationChannel::~PresentationChannel() { Release(); }

bool PresentationChannel::Acquire() {
    // An open connection is reused, so repeated Acquire calls open no second one.
    if (!connection_) connection_ = endpoint_.OpenConnection(kCaptureServerPipe);
    if (!connection_) VLOG_WARN("presentation", "the capture helper is not reachable");
    return connection_ != nullptr;
}

void PresentationChannel::Release() { connection_.reset(); }

std::optional<size_t> PresentationChannel::Request(CaptureOp op, std::span<const uint8_t> payload,
                                                   std::span<uint8_t> reply) {
    if (!connection_) return std::nullopt;
    // The frame is resized to the maximum message size and zeroed on every request. The whole
    // buffer is written regardless of payload size.
    frame_.assign(MaxPipeMessageSize(), 0);
    if (BuildPipeMessage(frame_.data(), static_cast<uint32_t>(frame_.size()), static_cast<uint16_t>(op), payload.data(),
                         static_cast<uint32_t>(payload.size())) == 0)
        return std::nullopt;
    if (!connection_->Write(frame_.data(), static_cast<uint32_t>(frame_.size()))) return std::nullopt;
    // With no reply buffer, success is reported as 0 once the write succeeds.
    if (reply.empty()) return 0;
    const platform::ReadResult result = connection_->Read(reply.data(), static_cast<uint32_t>(reply.size()));
    // Any read status other than Ok gives nullopt.
    if (result.status != platform::ReadStatus::Ok) return std::nullopt;
    return result.length;
}

}  // namespace vantric::service
