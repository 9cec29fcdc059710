/*
 * Forwards the sound streams' sends and connection-lost registrations to the bound library's
 * function pointers. The optional exports are checked for null before each call.
 */
#include "service/assembly/channel_audio_link.h"

#include "base/log.h"

namespace vantric::service {

// Returns the library's result unchanged, so the caller sees the library's own success or error
// code.
int ChannelAudioLink::SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) {
    return api_.sendToDataChannel(peerId, message, length);
}

// A nonzero result from the add export is treated like a missing export: both only log a warning
// and the stream carries on.
void ChannelAudioLink::AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    // Without the export a stream ends only by its peer's stop request.
    if (!api_.addConnectionLostCallback || api_.addConnectionLostCallback(peerId, callback) != 0)
        VLOG_WARN("assembly", "a sound stream is not told when its peer goes");
}

void ChannelAudioLink::RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    // With no remove export this does nothing.
    if (api_.removeConnectionLostCallback) api_.removeConnectionLostCallback(peerId, callback);
}

}  // namespace vantric::service
