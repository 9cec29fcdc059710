#include "tests/service/screen/screen_test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/screen/screen_layout.h"
#include "platform/sync/section.h"
#include "service/core/screen/screen_source.h"

namespace vantric::test {

int RecordingSink::SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) {
    if (sendDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sendDelayMs));
    std::lock_guard guard(lock);
    if (message[0] == service::kPrefixVideo) {
        ++videoAttempts;
        if (failVideoSends > 0) {
            --failVideoSends;
            return -1;
        }
    }
    if (linkRate_ != 0) {
        DrainLinkLocked();
        linkQueued_ += length;
    }
    messages.emplace_back(message, message + length);
    peers.push_back(peerId);
    arrived.notify_all();
    return 0;
}

void RecordingSink::DrainLinkLocked() {
    const auto now = std::chrono::steady_clock::now();
    const double carried = std::chrono::duration<double>(now - linkDrainedAt_).count() * static_cast<double>(linkRate_);
    linkQueued_ = std::max(0.0, linkQueued_ - carried);
    linkDrainedAt_ = now;
}

uint64_t RecordingSink::BufferedAmount(uint64_t) {
    std::lock_guard guard(lock);
    if (linkRate_ != 0) DrainLinkLocked();
    return buffered.load() + static_cast<uint64_t>(linkQueued_);
}

void RecordingSink::SetLinkRate(uint64_t bytesPerSecond) {
    std::lock_guard guard(lock);
    linkRate_ = bytesPerSecond;
    linkQueued_ = 0;
    linkDrainedAt_ = std::chrono::steady_clock::now();
}

void RecordingSink::AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback) {
    std::lock_guard guard(lock);
    watched.push_back(peerId);
}

void RecordingSink::RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback) {
    std::lock_guard guard(lock);
    unwatched.push_back(peerId);
}

std::vector<std::vector<uint8_t>> RecordingSink::Messages(uint8_t prefix) {
    std::lock_guard guard(lock);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : messages) {
        if (!m.empty() && m[0] == prefix) out.push_back(m);
    }
    return out;
}

bool RecordingSink::WaitForMessages(uint8_t prefix, size_t count, int timeoutMs) {
    std::unique_lock guard(lock);
    return arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (const auto& m : messages) n += !m.empty() && m[0] == prefix;
        return n >= count;
    });
}

namespace {

std::mutex gOpsLock;
std::vector<uint16_t> gOps;
FakeCaptureHelper* gHelper = nullptr;

void HandleFake(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                PipeRequestContext&) {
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
        struct stat info{};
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
