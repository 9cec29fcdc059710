/*
 * Measures how much webrtcbin's SCTP encoder holds unsent, and the association's round trip, by
 * probing pads inside webrtcbin. OnAccepted adds the size of every buffer entering an encoder sink
 * pad to accepted_. OnPacketOut reads each outgoing packet's DATA chunks, adds only the payload of
 * TSNs beyond the highest seen to sent_, wakes WaitSentBeyond waiters, and hands each packet's
 * newest TSN to the round-trip tracker. OnPacketIn reads SACKs entering the decoder, and the
 * tracker turns them into round-trip samples.
 */
#include "sctp_send_meter.h"

#include <cstring>

#include "base/queue_handover.h"
#include "sctp_packets.h"

namespace vantric::channel {
namespace {

// The probe type is checked before the matching accessor is trusted; a list sums the sizes of all
// its buffers, and anything else counts 0.
uint64_t BufferSize(GstPadProbeInfo* info) {
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && (info->type & GST_PAD_PROBE_TYPE_BUFFER))
        return gst_buffer_get_size(buffer);
    if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        list && (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST))
        return gst_buffer_list_calculate_size(list);
    return 0;
}

// Calls `each` for every buffer the probe carries.
template <typename Each>
void ForEachBuffer(GstPadProbeInfo* info, Each each) {
    // Visits a list's entries in order; a null buffer still reaches `each`, and the callers check
    // for it.
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        each(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        for (guint i = 0; i < gst_buffer_list_length(list); ++i) each(gst_buffer_list_get(list, i));
    }
}

bool IsMadeBy(GstElement* element, const char* factoryName) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory != nullptr && std::strcmp(GST_OBJECT_NAME(factory), factoryName) == 0;
}

constexpr auto kDataProbe = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);

// A pad that does not exist is skipped; the reference from get_static_pad is dropped once the
// probe is added, because the element keeps the pad.
void ProbeStaticPad(GstElement* element, const char* name, GstPadProbeCallback callback, gpointer self) {
    if (GstPad* pad = gst_element_get_static_pad(element, name)) {
        gst_pad_add_probe(pad, kDataProbe, callback, self, nullptr);
        gst_object_unref(pad);
    }
}

}  // namespace

SctpSendMeter::~SctpSendMeter() { TakeOver(this); }

void SctpSendMeter::Watch(GstElement* webrtc) {
    HandOver(this);
    // Emitted for the bin's own children too.
    g_signal_connect(webrtc, "deep-element-added", G_CALLBACK(OnElementAdded), this);
}

// With 5000 bytes accepted and 3800 sent this gives 1200; when sent is the larger it gives 0
// instead of wrapping.
uint64_t SctpSendMeter::Unsent() const {
    // Read the sent count first: it never passes what was accepted before it.
    const uint64_t sent = sent_.load();
    const uint64_t accepted = accepted_.load();
    return accepted > sent ? accepted - sent : 0;
}

// wait_until returns the predicate at wake-up or deadline, and !waitsEnded_ turns an ended wait
// into false even if bytes were sent as well. sent_ is read under waitLock_, the lock CountPacket
// holds when it adds.
bool SctpSendMeter::WaitSentBeyond(uint64_t sent, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(waitLock_);
    return sentMore_.wait_until(lock, deadline, [&] { return waitsEnded_ || sent_.load() > sent; }) && !waitsEnded_;
}

// Set under the lock and notified after it, so a waiter between its check and its sleep still sees
// it.
void SctpSendMeter::EndWaits() {
    {
        std::lock_guard lock(waitLock_);
        waitsEnded_ = true;
    }
    sentMore_.notify_all();
}

std::chrono::microseconds SctpSendMeter::RecentRoundTrip() const {
    return roundTrip_.Recent(SctpRoundTrip::Clock::now());
}

// sctpdec gets a sink probe for SACKs. sctpenc gets a src probe for outgoing packets and a
// pad-added handler, because its channel sink pads appear later.
void SctpSendMeter::OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer self) {
    CallbackHandOver seen(self);
    if (IsMadeBy(element, "sctpdec")) {
        ProbeStaticPad(element, "sink", OnPacketIn, self);
        return;
    }
    if (!IsMadeBy(element, "sctpenc")) return;
    ProbeStaticPad(element, "src", OnPacketOut, self);
    // One sink pad per channel, requested as channels are linked.
    g_signal_connect(element, "pad-added", G_CALLBACK(OnEncoderPadAdded), self);
}

void SctpSendMeter::OnEncoderPadAdded(GstElement*, GstPad* pad, gpointer self) {
    CallbackHandOver seen(self);
    // Only sink pads count as accepted data; the encoder's src pad already has its own probe.
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK) gst_pad_add_probe(pad, kDataProbe, OnAccepted, self, nullptr);
}

GstPadProbeReturn SctpSendMeter::OnAccepted(GstPad*, GstPadProbeInfo* info, gpointer self) {
    CallbackHandOver seen(self);
    // Atomic, because several channel pads may stream on different threads.
    static_cast<SctpSendMeter*>(self)->accepted_ += BufferSize(info);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn SctpSendMeter::OnPacketOut(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<SctpSendMeter*>(data);
    CallbackHandOver seen(self);
    ForEachBuffer(info, [self](GstBuffer* buffer) { self->CountPacket(buffer); });
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn SctpSendMeter::OnPacketIn(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<SctpSendMeter*>(data);
    CallbackHandOver seen(self);
    ForEachBuffer(info, [self](GstBuffer* buffer) { self->ReadAcknowledgement(buffer); });
    return GST_PAD_PROBE_OK;
}

// highestTsn_ and tsnSeen_ are changed only here. With highest 10 and a packet holding TSN 9 (a
// retransmit, 100 payload bytes) and TSN 11 (200 bytes), 200 is added, highest becomes 11, and
// Sent(11) is recorded.
void SctpSendMeter::CountPacket(GstBuffer* buffer) {
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    const uint32_t before = highestTsn_;
    const bool seenBefore = tsnSeen_;
    const uint64_t newBytes = NewDataBytes(map.data, map.size, highestTsn_, tsnSeen_);
    gst_buffer_unmap(buffer, &map);
    if (newBytes > 0) {
        // Under the lock, so that a waiter between its check and its sleep cannot miss it.
        {
            std::lock_guard lock(waitLock_);
            sent_ += newBytes;
        }
        sentMore_.notify_all();
    }
    // One time per packet: its newest TSN.
    if (tsnSeen_ && (!seenBefore || highestTsn_ != before)) roundTrip_.Sent(highestTsn_, SctpRoundTrip::Clock::now());
}

// The first SACK's cumulative ack closes every outstanding TSN up to it; a packet without a SACK
// does nothing.
void SctpSendMeter::ReadAcknowledgement(GstBuffer* buffer) {
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    uint32_t cumulativeAck = 0;
    const bool acknowledges = CumulativeTsnAck(map.data, map.size, cumulativeAck);
    gst_buffer_unmap(buffer, &map);
    if (acknowledges) roundTrip_.Acknowledged(cumulativeAck, SctpRoundTrip::Clock::now());
}

}  // namespace vantric::channel
