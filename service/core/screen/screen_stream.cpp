#include "service/core/screen/screen_stream.h"

#include <cstring>
#include <memory>

namespace vantric::service {
namespace {

// The context, the source and the lock are never destroyed: at exit, threads of the data
// channel may still reach the source while static objects are torn down.
ScreenContext& Context() {
    static ScreenContext* const context = new ScreenContext;
    return *context;
}

// Guarded by ScreenLock().
std::unique_ptr<ScreenSource>& Current() {
    static auto* const current = new std::unique_ptr<ScreenSource>;
    return *current;
}

}  // namespace

void SetScreenContext(const ScreenContext& context) {
    std::lock_guard lock(ScreenLock());
    Context() = context;
}

std::mutex& ScreenLock() {
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

ScreenSource* CurrentScreenSource() { return Current().get(); }

ScreenSource* CreateScreenSource(const screen::CaptureOptions& options, uint64_t peerId) {
    if (!Current()) Current() = std::make_unique<ScreenSource>(options, peerId, Context());
    return Current().get();
}

int StartScreenStreaming(uint64_t peerId) {
    if (Current()) Current()->Start(peerId, &OnScreenPeerLost);
    return 1;
}

void StopScreenSource(bool stopInput, bool removeLostCallback) {
    if (!Current()) return;
    Current()->Stop(stopInput, removeLostCallback);
    Current().reset();
}

void OnScreenPeerLost(uint64_t) {
    std::lock_guard lock(ScreenLock());
    StopScreenSource(true, false);
}

bool CurrentCaptureOptions(uint8_t* out) {
    std::lock_guard lock(ScreenLock());
    if (!Current()) return false;
    const auto bytes = screen::SerializeCaptureOptions(Current()->options());
    std::memcpy(out, bytes.data(), bytes.size());
    return true;
}

void RunWithoutScreenStream(const std::function<void()>& work) {
    std::lock_guard lock(ScreenLock());
    if (!Current()) work();
}

}  // namespace vantric::service
