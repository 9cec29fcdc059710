/*
 * Tracks whether the far end of an SCTP association still answers, by probing pads of the SCTP
 * encoder and decoder inside webrtcbin. Watch hooks element additions. When sctpenc or sctpdec
 * appears, OnElementAdded probes the encoder's src pad with OnPacketOut or the decoder's sink pad
 * with OnPacketIn, and keeps a reference to the first encoder src pad. OnPacketOut learns the
 * association's ports and verification tag from outgoing packets; SendHeartbeat needs that address
 * and the kept pad, and pushes a HEARTBEAT into the pad's peer. OnPacketIn stamps each arrival,
 * notes stream resets and strips HEARTBEAT ACKs carrying this object's nonce before the decoder
 * sees them.
 */
#include "sctp_liveness.h"

#include <cstring>
#include <random>

#include "base/queue_handover.h"
#include "sctp_packets.h"

namespace vantric::channel {
namespace {

// Probes fire for single buffers and for buffer lists, since a pad may carry either.
constexpr auto kDataProbe = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);

// Matches by factory name, so an element is recognized whatever webrtcbin names it; an element
// without a factory never matches.
bool IsMadeBy(GstElement* element, const char* factoryName) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory != nullptr && std::strcmp(GST_OBJECT_NAME(factory), factoryName) == 0;
}

// Joins two random_device draws into 64 bits, the first shifted into the high half; the nonce is
// what tells answers to our heartbeats apart from others.
uint64_t RandomNonce() {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) | device();
}

}  // namespace

// heard_ starts at construction, so SinceHeard counts from creation until the first packet or a
// HeardAt call.
SctpLiveness::SctpLiveness() : nonce_(RandomNonce()), heard_(Clock::now().time_since_epoch().count()) {}

SctpLiveness::~SctpLiveness() {
    TakeOver(this);
    Release();
}

void SctpLiveness::Watch(GstElement* webrtc) {
    HandOver(this);
    // Emitted for the bin's own children too.
    g_signal_connect(webrtc, "deep-element-added", G_CALLBACK(OnElementAdded), this);
}

// Runs on the thread that adds the element; self is the pointer registered in Watch.
void SctpLiveness::OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    auto* self = static_cast<SctpLiveness*>(data);
    CallbackHandOver seen(self);
    const bool encoder = IsMadeBy(element, "sctpenc");
    if (!encoder && !IsMadeBy(element, "sctpdec")) return;
    GstPad* pad = gst_element_get_static_pad(element, encoder ? "src" : "sink");
    if (pad == nullptr) return;
    gst_pad_add_probe(pad, kDataProbe, encoder ? OnPacketOut : OnPacketIn, self, nullptr);
    if (encoder) {
        std::lock_guard lock(self->mutex_);
        if (self->encoderSource_ == nullptr) {
            self->encoderSource_ = pad;
            return;
        }
    }
    // Decoder pads, and encoder src pads after the first, are probed but not kept; the element
    // still owns the pad, so the probe stays.
    gst_object_unref(pad);
}

// Stored as raw ticks in an atomic, so SinceHeard can read it from any thread without the mutex.
void SctpLiveness::HeardAt(Clock::time_point at) { heard_ = at.time_since_epoch().count(); }

// Rebuilds the time point from the stored ticks; heard at 5 s and asked at 7 s gives 2 s.
SctpLiveness::Clock::duration SctpLiveness::SinceHeard(Clock::time_point now) const {
    return now - Clock::time_point(Clock::duration(heard_.load()));
}

// The packet is built and the peer pad reference taken under the mutex, but the push happens after
// the lock is released, so mutex_ is not held while downstream elements process the buffer.
bool SctpLiveness::SendHeartbeat() {
    GstPad* peer = nullptr;
    std::vector<uint8_t> packet;
    {
        std::lock_guard lock(mutex_);
        // False until an outgoing packet has shown the address, and after Release has dropped the
        // pad.
        if (!addressKnown_ || encoderSource_ == nullptr) return false;
        packet = HeartbeatPacket(address_, nonce_);
        // gst_pad_get_peer adds a reference, dropped after the push; it gives null when the
        // encoder's src pad is unlinked.
        peer = gst_pad_get_peer(encoderSource_);
    }
    if (peer == nullptr) return false;
    // Into the DTLS encoder's input past the SCTP encoder's probes; the input's stream lock
    // orders it with the encoder's own packets.
    GstBuffer* buffer = gst_buffer_new_memdup(packet.data(), packet.size());
    // gst_pad_chain takes ownership of the buffer; any result other than GST_FLOW_OK is reported
    // as not sent.
    const GstFlowReturn result = gst_pad_chain(peer, buffer);
    gst_object_unref(peer);
    return result == GST_FLOW_OK;
}

// Clears the pointer under the lock and unrefs outside it; a second call finds null and does
// nothing.
void SctpLiveness::Release() {
    GstPad* pad = nullptr;
    {
        std::lock_guard lock(mutex_);
        pad = encoderSource_;
        encoderSource_ = nullptr;
    }
    if (pad) gst_object_unref(pad);
}

// Only the first buffer of a list is read, because one packet is enough to learn the address. Each
// packet that shows an address overwrites the previous one; packets that show none leave it as it
// was.
GstPadProbeReturn SctpLiveness::OnPacketOut(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<SctpLiveness*>(data);
    CallbackHandOver seen(self);
    GstBuffer* buffer = nullptr;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info); list && gst_buffer_list_length(list) > 0) {
        buffer = gst_buffer_list_get(list, 0);
    }
    GstMapInfo map;
    // An unmappable buffer is passed on untouched; this probe never changes outgoing data.
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
    const std::optional<SctpAddress> address = AddressOfOutgoing(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    if (address) {
        std::lock_guard lock(self->mutex_);
        self->address_ = *address;
        self->addressKnown_ = true;
    }
    return GST_PAD_PROBE_OK;
}

// Returns the same buffer when it cannot be mapped or holds none of our acks, null when our acks
// were all it held, and otherwise a new buffer with the remaining chunks plus the original's
// metadata.
GstBuffer* SctpLiveness::Receive(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return buffer;
    // Checked on the original bytes; once set, reset_ stays true.
    if (HoldsChunk(map.data, map.size, kSctpReconfigChunk)) reset_ = true;
    std::optional<std::vector<uint8_t>> kept = WithoutHeartbeatAcks(map.data, map.size, nonce_);
    gst_buffer_unmap(buffer, &map);
    if (!kept) return buffer;
    if (!HasChunks(*kept)) return nullptr;
    GstBuffer* rest = gst_buffer_new_memdup(kept->data(), kept->size());
    gst_buffer_copy_into(rest, buffer, GST_BUFFER_COPY_METADATA, 0, -1);
    return rest;
}

// Every incoming buffer counts as hearing the other side, even one that held only answers to our
// heartbeats.
GstPadProbeReturn SctpLiveness::OnPacketIn(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<SctpLiveness*>(data);
    CallbackHandOver seen(self);
    self->HeardAt(Clock::now());
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstBuffer* rest = self->Receive(buffer);
        if (rest == buffer) return GST_PAD_PROBE_OK;
        if (rest == nullptr) return GST_PAD_PROBE_DROP;
        // The buffer in info belongs to the probe; it is released and replaced by the rewritten
        // one.
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = rest;
        return GST_PAD_PROBE_OK;
    }
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    if (list == nullptr) return GST_PAD_PROBE_OK;
    // i advances only past kept or replaced buffers, because a removed buffer's slot is taken by
    // the next one. With [a, b, c] where b held only our acks: a is kept (i becomes 1), b is
    // removed (the list becomes [a, c] and i stays 1), then c is checked.
    for (guint i = 0; i < gst_buffer_list_length(list);) {
        GstBuffer* buffer = gst_buffer_list_get(list, i);
        GstBuffer* rest = self->Receive(buffer);
        if (rest == buffer) {
            ++i;
            continue;
        }
        // make_writable may return a copy, so info is pointed at the result before the list is
        // changed.
        list = gst_buffer_list_make_writable(list);
        GST_PAD_PROBE_INFO_DATA(info) = list;
        gst_buffer_list_remove(list, i, 1);
        // The replacement goes into the removed buffer's slot, and i moves past it.
        if (rest) gst_buffer_list_insert(list, static_cast<gint>(i++), rest);
    }
    // A list left empty is dropped rather than passed on.
    return gst_buffer_list_length(list) == 0 ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

}  // namespace vantric::channel
