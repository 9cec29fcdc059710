// What webrtcbin's SCTP stack holds for sending but has not put on the wire yet, and the
// association's round trip.
//
// A data channel's buffered amount falls as soon as its message enters the SCTP encoder,
// which accepts about a megabyte more than the network carries on a slow link. The meter
// counts the bytes the encoder accepts from the channels and the user data of the DATA
// chunks it sends for the first time; the difference is still waiting to leave. The SACKs
// entering the SCTP decoder time those DATA chunks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <gst/gst.h>

#include "sctp_round_trip.h"

namespace vantric::channel {

class SctpSendMeter {
public:
    SctpSendMeter() = default;
    ~SctpSendMeter();
    SctpSendMeter(const SctpSendMeter&) = delete;
    SctpSendMeter& operator=(const SctpSendMeter&) = delete;

    // Watches the SCTP encoder and decoder once webrtcbin adds them; call before negotiating.
    // The meter must outlive the webrtcbin's streaming threads.
    void Watch(GstElement* webrtc);
    // Bytes accepted by the SCTP encoder and not yet sent once.
    uint64_t Unsent() const;
    // Bytes sent once so far.
    uint64_t Sent() const { return sent_.load(); }
    // Waits until more than `sent` bytes were sent once; false when `deadline` passed or the
    // waits were ended first.
    bool WaitSentBeyond(uint64_t sent, std::chrono::steady_clock::time_point deadline);
    // Ends every wait, now and later: nothing more will be sent.
    void EndWaits();
    // The least round trip of the last tenth of a second or two, 0 when none was measured.
    std::chrono::microseconds RecentRoundTrip() const;

private:
    static void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer self);
    static void OnEncoderPadAdded(GstElement*, GstPad* pad, gpointer self);
    static GstPadProbeReturn OnAccepted(GstPad*, GstPadProbeInfo* info, gpointer self);
    static GstPadProbeReturn OnPacketOut(GstPad*, GstPadProbeInfo* info, gpointer self);
    static GstPadProbeReturn OnPacketIn(GstPad*, GstPadProbeInfo* info, gpointer self);
    void CountPacket(GstBuffer* buffer);
    void ReadAcknowledgement(GstBuffer* buffer);

    std::atomic<uint64_t> accepted_{0};
    std::atomic<uint64_t> sent_{0};
    std::mutex waitLock_;
    std::condition_variable sentMore_;
    bool waitsEnded_ = false;  // guarded by waitLock_
    // The encoder's source pad thread only.
    uint32_t highestTsn_ = 0;
    bool tsnSeen_ = false;
    // Both pad threads and the reader; locked inside.
    SctpRoundTrip roundTrip_;
};

}  // namespace vantric::channel
