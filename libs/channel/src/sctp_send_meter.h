// What webrtcbin's SCTP stack holds for sending but has not put on the wire yet.
//
// A data channel's buffered amount falls as soon as its message enters the SCTP encoder,
// which accepts about a megabyte more than the network carries on a slow link. The meter
// counts the bytes the encoder accepts from the channels and the user data of the DATA
// chunks it sends for the first time; the difference is still waiting to leave.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <gst/gst.h>

namespace vantric::channel {

// Payload bytes of DATA chunks in one SCTP packet whose TSN is beyond `highestTsn`;
// `highestTsn` advances to the newest TSN seen (`seen` tells it holds one). Retransmitted
// chunks count nothing. A malformed packet counts what was read before the fault.
uint64_t NewDataBytes(const uint8_t* packet, size_t size, uint32_t& highestTsn, bool& seen);

class SctpSendMeter {
public:
    SctpSendMeter() = default;
    SctpSendMeter(const SctpSendMeter&) = delete;
    SctpSendMeter& operator=(const SctpSendMeter&) = delete;

    // Watches the SCTP encoder once webrtcbin adds it; call before negotiating. The meter
    // must outlive the webrtcbin's streaming threads.
    void Watch(GstElement* webrtc);
    // Bytes accepted by the SCTP encoder and not yet sent once.
    uint64_t Unsent() const;

private:
    static void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer self);
    static void OnEncoderPadAdded(GstElement*, GstPad* pad, gpointer self);
    static GstPadProbeReturn OnAccepted(GstPad*, GstPadProbeInfo* info, gpointer self);
    static GstPadProbeReturn OnPacketOut(GstPad*, GstPadProbeInfo* info, gpointer self);
    void CountPacket(GstBuffer* buffer);

    std::atomic<uint64_t> accepted_{0};
    std::atomic<uint64_t> sent_{0};
    // The encoder's source pad thread only.
    uint32_t highestTsn_ = 0;
    bool tsnSeen_ = false;
};

}  // namespace vantric::channel
