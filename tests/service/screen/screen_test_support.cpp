#include "tests/service/screen/screen_test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "common/screen/screen_layout.h"
#include "platform/sync/section.h"
#include "service/core/screen/screen_source.h"

namespace vantric::test {

int RecordingSink::Send(uint64_t peerId, std::span<const uint8_t> message) {
    if (sendDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sendDelayMs));
    {
        std::lock_guard guard(lock_);
        if (!message.empty() && message[0] == service::kPrefixVideo && failVideoSends > 0) {
            --failVideoSends;
            return -1;
        }
        if (linkRate_ != 0) {
            DrainLinkLocked();
            linkQueued_ += static_cast<double>(message.size());
        }
    }
    return RecordingPeerChannel::Send(peerId, message);
}

void RecordingSink::DrainLinkLocked() {
    const auto now = std::chrono::steady_clock::now();
    const double carried = std::chrono::duration<double>(now - linkDrainedAt_).count() * static_cast<double>(linkRate_);
    linkQueued_ = std::max(0.0, linkQueued_ - carried);
    linkDrainedAt_ = now;
}

uint64_t RecordingSink::BufferedAmount(uint64_t peerId) {
    std::lock_guard guard(lock_);
    if (linkRate_ != 0) DrainLinkLocked();
    return RecordingPeerChannel::BufferedAmount(peerId) + static_cast<uint64_t>(linkQueued_);
}

void RecordingSink::SetLinkRate(uint64_t bytesPerSecond) {
    std::lock_guard guard(lock_);
    linkRate_ = bytesPerSecond;
    linkQueued_ = 0;
    linkDrainedAt_ = std::chrono::steady_clock::now();
}

namespace {

std::mutex gOpsLock;
std::vector<uint16_t> gOps;
FakeCaptureHelper* gHelper = nullptr;

void HandleFake(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength, PipeRequestContext&) {
    const auto parsed = ParsePipeMessage(message, length);
    if (!parsed) return;
    {
        std::lock_guard guard(gOpsLock);
        gOps.push_back(parsed->type);
    }
    if (parsed->type == static_cast<uint16_t>(CaptureOp::StopCapture)) {
        if (gHelper) gHelper->sectionsAtStop = platform::Section::Open(screen::kEncodingSectionName).has_value();
        reply[0] = 1;
        replyLength = 1;
    }
    // A limit is taken as asked, as by an encoder that can follow it.
    if (parsed->type == static_cast<uint16_t>(CaptureOp::LimitEncoderBitrate) && parsed->payload.size() == 4) {
        std::copy(parsed->payload.begin(), parsed->payload.end(), reply);
        replyLength = 4;
    }
}

}  // namespace

FakeCaptureHelper::FakeCaptureHelper() : endpoint_(kCaptureServerPipe, kServicePipe, PipeVariant::QuorelCapture) {
    {
        std::lock_guard guard(gOpsLock);
        gOps.clear();
    }
    gHelper = this;
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    SetPipeMessageHandler(&HandleFake);
    endpoint_.StartServer();
    // The server thread binds the socket after StartServer returns: wait for it to listen.
    const std::string path = RuntimeConfig::Get().PipePath(Utf16ToUtf8(kCaptureServerPipe));
    for (int i = 0; i < 500; ++i) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FakeCaptureHelper::~FakeCaptureHelper() {
    endpoint_.StopServer();
    SetPipeMessageHandler(nullptr);
    gHelper = nullptr;
}

std::vector<uint16_t> FakeCaptureHelper::Ops() {
    std::lock_guard guard(gOpsLock);
    return gOps;
}

}  // namespace vantric::test
