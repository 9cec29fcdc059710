// Whether the other side of an open SCTP association still answers.
//
// Every packet that reaches the SCTP decoder shows the other side is there. When nothing has
// come for a while, the owner asks with a HEARTBEAT of our own, which any SCTP stack answers;
// a side that stays silent although asked has gone (killed, unplugged, stopped).
//
// A stream reset (RE-CONFIG) from the other side shows it has closed the channel, or has
// heard this side close it: after one, stopping this side loses nothing the other needs.
//
// Threads: the probes run on webrtcbin's streaming threads; SendHeartbeat and Release on the
// link's owner thread; SinceHeard on any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include <gst/gst.h>

#include "sctp_heartbeat.h"

namespace vantric::channel {

class SctpLiveness {
public:
    using Clock = std::chrono::steady_clock;

    SctpLiveness();
    ~SctpLiveness();
    SctpLiveness(const SctpLiveness&) = delete;
    SctpLiveness& operator=(const SctpLiveness&) = delete;

    // Watches the SCTP encoder and decoder once webrtcbin adds them; call before negotiating.
    // The watch must outlive the webrtcbin's streaming threads.
    void Watch(GstElement* webrtc);
    // Counts from `at` as if a packet had come then (the channel opened).
    void HeardAt(Clock::time_point at);
    // Time since the last packet from the other side (or HeardAt).
    Clock::duration SinceHeard(Clock::time_point now) const;
    // True once the other side sent a stream reset.
    bool OtherSideReset() const { return reset_.load(); }
    // Sends one HEARTBEAT; false while the association's address is not known yet.
    bool SendHeartbeat();
    // Drops the hold on the encoder's pad (the pipeline stops).
    void Release();

private:
    static void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer self);
    static GstPadProbeReturn OnPacketOut(GstPad*, GstPadProbeInfo* info, gpointer self);
    static GstPadProbeReturn OnPacketIn(GstPad*, GstPadProbeInfo* info, gpointer self);
    // Notes a stream reset in the buffer and returns it without the answers to our
    // heartbeats; null when nothing else was in it.
    GstBuffer* Receive(GstBuffer* buffer);

    const uint64_t nonce_;
    std::atomic<Clock::rep> heard_;
    std::atomic<bool> reset_{false};

    std::mutex mutex_;
    GstPad* encoderSource_ = nullptr;  // guarded by mutex_
    SctpAddress address_;              // guarded by mutex_
    bool addressKnown_ = false;        // guarded by mutex_
};

}  // namespace vantric::channel
