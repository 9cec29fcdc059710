// The C exports over the process's one engine.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "channel/channel.h"
#include "engine.h"

namespace {

using vantric::channel::Engine;

// RTCCleanup waits this long for the loop to end; past it, cleanup only lets go of the caller's
// event.
constexpr std::chrono::milliseconds kStopWait{10000};

// This mutex guards only the pointer. Each export copies g_engine under it and calls the engine
// unlocked, so an engine stays alive for calls already under way even after RTCCleanup has emptied
// g_engine.
std::mutex g_engineMutex;
std::shared_ptr<Engine> g_engine;

std::shared_ptr<Engine> CurrentEngine() {
    std::lock_guard lock(g_engineMutex);
    return g_engine;
}

// QUOREL_RTC_LOOPBACK=1 keeps ICE on 127.0.0.1 (tests on one machine); off by default.
bool LoopbackOnly() {
    // Only the exact text "1" turns loopback on; any other value leaves it off.
    const char* value = std::getenv("QUOREL_RTC_LOOPBACK");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

extern "C" {

int RTCInit(RtcSendSignalCallback sendSignal, RtcDataCallback data, RtcPeerStateCallback peerState,
            RtcPeerAllocCallback peerAlloc, int event) {
    // The lock is held across Engine::Start, so two RTCInit calls at once cannot both start an
    // engine. A second call while one runs gives -1 and leaves the first untouched.
    std::lock_guard lock(g_engineMutex);
    if (g_engine) {
        VLOG_WARN("channel", "RTCInit called again while the engine runs");
        return -1;
    }
    vantric::channel::EngineOptions options;
    options.loopbackOnly = LoopbackOnly();
    std::string error;
    // All other options keep the EngineOptions defaults.
    g_engine = Engine::Start({sendSignal, data, peerState, peerAlloc, event}, options, &error);
    if (!g_engine) {
        VLOG_ERROR("channel", "the data-channel engine does not start: %s", error.c_str());
        return -1;
    }
    return 0;
}

// Ends every peer (the other sides see their channels close) and returns once the engine
// has stopped, or has at least let go of the caller's event when stopping takes too long.
void RTCCleanup(void) {
    std::shared_ptr<Engine> engine;
    {
        std::lock_guard lock(g_engineMutex);
        // Emptying g_engine before Stop makes every later export see no engine and return its
        // failure value.
        engine.swap(g_engine);
    }
    // Cleanup without a running engine, or a second cleanup, does nothing.
    if (!engine) return;
    engine->Stop();
    if (!engine->WaitStopped(kStopWait))
        VLOG_WARN("channel", "the engine has not stopped within %lld s",
                  static_cast<long long>(kStopWait.count() / 1000));
    // This runs whether or not the wait timed out, so the caller may close its eventfd once
    // RTCCleanup returns.
    engine->ForgetEvent();
}

int RTCMessageFromPeer(uint64_t clientId, uint64_t peerId, const char* text, uint32_t length) {
    auto engine = CurrentEngine();
    // A null text gives -1; the text need not end in NUL, as length bounds the view.
    if (!engine || text == nullptr) return -1;
    return engine->MessageFromPeer(clientId, peerId, std::string_view(text, length));
}

uint64_t RTCCreateCallerPeer(int cloud) {
    auto engine = CurrentEngine();
    // Any non-zero cloud counts as true; without an engine the result is 0.
    return engine ? engine->CreateCallerPeer(cloud != 0) : 0;
}

int RTCUpdateIceServer(const char* text, uint32_t length) {
    auto engine = CurrentEngine();
    if (!engine || text == nullptr) return -1;
    return engine->UpdateIceServers(std::string_view(text, length));
}

int RTCSendToDataChannel(uint64_t peerId, const void* bytes, uint32_t length) {
    auto engine = CurrentEngine();
    return engine ? engine->Send(peerId, bytes, length) : -1;
}

int RTCSendBroadcast(const void* bytes, uint32_t length) {
    auto engine = CurrentEngine();
    // Without an engine Broadcast gives 0, where Send gives -1.
    return engine ? engine->Broadcast(bytes, length) : 0;
}

int RTCIsDataChannelAvailable(uint64_t peerId) {
    auto engine = CurrentEngine();
    return engine && engine->IsOpen(peerId) ? 1 : 0;
}

uint32_t RTCGetConnectedPeerCount(void) {
    auto engine = CurrentEngine();
    return engine ? engine->ConnectedCount() : 0;
}

RtcPeer* RTCGetPeerFromID(uint64_t peerId) {
    auto engine = CurrentEngine();
    return engine ? engine->PeerFromId(peerId) : nullptr;
}

RtcPeer* RTCGetPeerFromVCameraHandle(uint64_t handle) {
    auto engine = CurrentEngine();
    return engine ? engine->PeerFromCameraHandle(handle) : nullptr;
}

uint32_t RTCGetAllPeersInfo(char* buffer, uint32_t capacity) {
    auto engine = CurrentEngine();
    return engine ? engine->AllPeersInfo(buffer, capacity) : 0;
}

uint64_t RTCGetBufferedAmount(uint64_t peerId) {
    auto engine = CurrentEngine();
    return engine ? engine->BufferedAmount(peerId) : 0;
}

int RTCWaitBufferedAmount(uint64_t peerId, uint64_t threshold, uint32_t timeoutMs) {
    auto engine = CurrentEngine();
    // A missing engine gives 0, the same as a time-out or an ended peer.
    return engine && engine->WaitBufferedAtMost(peerId, threshold, std::chrono::milliseconds(timeoutMs)) ? 1 : 0;
}

uint64_t RTCGetRecentRoundTrip(uint64_t peerId) {
    auto engine = CurrentEngine();
    return engine ? engine->RecentRoundTrip(peerId) : 0;
}

int RTCAddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    auto engine = CurrentEngine();
    return engine ? engine->AddLostCallback(peerId, callback) : -1;
}

int RTCRemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    auto engine = CurrentEngine();
    return engine ? engine->RemoveLostCallback(peerId, callback) : -1;
}

void RTCDisconnectPeer(uint64_t peerId) {
    if (auto engine = CurrentEngine()) engine->Disconnect(peerId);
}

}  // extern "C"
