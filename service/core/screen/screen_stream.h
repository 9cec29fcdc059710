// The process-wide screen stream: at most one ScreenSource, held under the screen lock,
// which the peer session, ServiceOp::GetCaptureOptions and the connection-lost callback take.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "common/screen/screen_layout.h"
#include "service/core/screen/screen_context.h"
#include "service/core/screen/screen_source.h"

namespace vantric::service {

// Set once at service start-up, before any stream.
void SetScreenContext(const ScreenContext& context);

std::mutex& ScreenLock();
// The current stream, or null. Call with the screen lock held.
ScreenSource* CurrentScreenSource();

// Creates the stream object for the peer (0: none) unless one exists; returns the current
// one. Call with the screen lock held.
ScreenSource* CreateScreenSource(const screen::CaptureOptions& options, uint64_t peerId);
// Starts the current stream for the peer; returns 1. Call with the screen lock held.
int StartScreenStreaming(uint64_t peerId);
// Stops and deletes the current stream, when there is one. Call with the screen lock held.
void StopScreenSource(bool stopInput, bool removeLostCallback);

// The connection-lost callback: stops the current stream (and its input) under the lock.
void OnScreenPeerLost(uint64_t peerId);

// ServiceOp::GetCaptureOptions: the 80 option bytes of the running stream; false when none.
bool CurrentCaptureOptions(uint8_t* out);

// Runs `work` under the screen lock when no stream exists; else does nothing. The watchdog
// tells a (re)found helper to stop capturing this way, so a stream starting meanwhile is
// never stopped.
void RunWithoutScreenStream(const std::function<void()>& work);

}  // namespace vantric::service
