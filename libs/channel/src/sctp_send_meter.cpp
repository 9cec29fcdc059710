#include "sctp_send_meter.h"

#include <cstring>

namespace vantric::channel {
namespace {

constexpr size_t kCommonHeader = 12;   // ports, verification tag, checksum
constexpr size_t kChunkHeader = 4;     // type, flags, length
constexpr size_t kDataHeader = 16;     // chunk header, TSN, stream, sequence, protocol id
constexpr uint8_t kDataChunk = 0;

uint32_t ReadBig(const uint8_t* bytes, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value;
}

uint64_t BufferSize(GstPadProbeInfo* info) {
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && (info->type & GST_PAD_PROBE_TYPE_BUFFER))
        return gst_buffer_get_size(buffer);
    if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info); list && (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST))
        return gst_buffer_list_calculate_size(list);
    return 0;
}

constexpr auto kDataProbe = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);

}  // namespace

uint64_t NewDataBytes(const uint8_t* packet, size_t size, uint32_t& highestTsn, bool& seen) {
    uint64_t bytes = 0;
    size_t at = kCommonHeader;
    while (at + kChunkHeader <= size) {
        const uint8_t type = packet[at];
        const size_t length = ReadBig(packet + at + 2, 2);
        if (length < kChunkHeader || at + length > size) break;
        if (type == kDataChunk && length >= kDataHeader) {
            const uint32_t tsn = ReadBig(packet + at + 4, 4);
            if (!seen || static_cast<int32_t>(tsn - highestTsn) > 0) {
                bytes += length - kDataHeader;
                highestTsn = tsn;
                seen = true;
            }
        }
        at += (length + 3) & ~size_t{3};  // chunks are padded to four bytes
    }
    return bytes;
}

void SctpSendMeter::Watch(GstElement* webrtc) {
    // Emitted for the bin's own children too.
    g_signal_connect(webrtc, "deep-element-added", G_CALLBACK(OnElementAdded), this);
}

uint64_t SctpSendMeter::Unsent() const {
    // Read the sent count first: it never passes what was accepted before it.
    const uint64_t sent = sent_.load();
    const uint64_t accepted = accepted_.load();
    return accepted > sent ? accepted - sent : 0;
}

void SctpSendMeter::OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer self) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory == nullptr || std::strcmp(GST_OBJECT_NAME(factory), "sctpenc") != 0) return;
    if (GstPad* source = gst_element_get_static_pad(element, "src")) {
        gst_pad_add_probe(source, kDataProbe, OnPacketOut, self, nullptr);
        gst_object_unref(source);
    }
    // One sink pad per channel, requested as channels are linked.
    g_signal_connect(element, "pad-added", G_CALLBACK(OnEncoderPadAdded), self);
}

void SctpSendMeter::OnEncoderPadAdded(GstElement*, GstPad* pad, gpointer self) {
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK) gst_pad_add_probe(pad, kDataProbe, OnAccepted, self, nullptr);
}

GstPadProbeReturn SctpSendMeter::OnAccepted(GstPad*, GstPadProbeInfo* info, gpointer self) {
    static_cast<SctpSendMeter*>(self)->accepted_ += BufferSize(info);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn SctpSendMeter::OnPacketOut(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<SctpSendMeter*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        self->CountPacket(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        for (guint i = 0; i < gst_buffer_list_length(list); ++i) self->CountPacket(gst_buffer_list_get(list, i));
    }
    return GST_PAD_PROBE_OK;
}

void SctpSendMeter::CountPacket(GstBuffer* buffer) {
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    sent_ += NewDataBytes(map.data, map.size, highestTsn_, tsnSeen_);
    gst_buffer_unmap(buffer, &map);
}

}  // namespace vantric::channel
