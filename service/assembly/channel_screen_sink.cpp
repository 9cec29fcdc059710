/*
 * Passes the screen stream's sends, channel checks, pacing figures and connection-lost
 * registrations to the bound library's function pointers. Each optional export is tested before it
 * is called, and a fixed fallback is used when it is missing.
 */
#include "service/assembly/channel_screen_sink.h"

#include "base/log.h"

namespace vantric::service {

int ChannelScreenSink::SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) {
    return api_.sendToDataChannel(peerId, message, length);
}

// Any nonzero value from the export counts as available.
bool ChannelScreenSink::IsDataChannelAvailable(uint64_t peerId) { return api_.isDataChannelAvailable(peerId) != 0; }

// A missing export reads as nothing buffered, so the stream never waits on the buffer.
uint64_t ChannelScreenSink::BufferedAmount(uint64_t peerId) {
    // Without the export the stream is not paced.
    return api_.getBufferedAmount ? api_.getBufferedAmount(peerId) : 0;
}

// A missing export reads as a round trip of 0.
uint64_t ChannelScreenSink::RecentRoundTrip(uint64_t peerId) {
    return api_.getRecentRoundTrip ? api_.getRecentRoundTrip(peerId) : 0;
}

// A nonzero result from the add export is treated like a missing export: both only log a warning.
void ChannelScreenSink::AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    // Without the export the stream ends only by the peer's stop request.
    if (!api_.addConnectionLostCallback || api_.addConnectionLostCallback(peerId, callback) != 0)
        VLOG_WARN("assembly", "the screen stream is not told when its peer goes");
}

void ChannelScreenSink::RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    // With no remove export this does nothing.
    if (api_.removeConnectionLostCallback) api_.removeConnectionLostCallback(peerId, callback);
}

}  // namespace vantric::service
