#include "peer_link.h"

#include <gst/sdp/sdp.h>

#include "base/log.h"
#include "base/log_limit.h"
#include "base/queue_handover.h"
#include "bus_error.h"
#include "fingerprint.h"

namespace vantric::channel {
namespace {

constexpr char kLog[] = "channel";

std::string TakeError(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Promise user data: the link, unless it has gone meanwhile. Each promise is unref'd right
// after it is handed to webrtcbin, which keeps its own reference until it replies; the last
// reference frees this user data, so no promise outlives its reply.
using LinkRef = std::weak_ptr<PeerLink>;

// Made on the loop thread and read on the one webrtcbin replies on.
gpointer NewLinkRef(LinkRef ref) {
    auto* made = new LinkRef(std::move(ref));
    HandOver(made);
    return made;
}

std::shared_ptr<PeerLink> LockLinkRef(gpointer data) {
    TakeOver(data);
    return static_cast<LinkRef*>(data)->lock();
}

void FreeLinkRef(gpointer data) {
    TakeOver(data);
    delete static_cast<LinkRef*>(data);
}

}  // namespace

PeerLink::PeerLink(LinkEvents events) : events_(std::move(events)) {}

PeerLink::~PeerLink() {
    TakeOver(this);
    // Stop() ran on the loop thread, unless building the pipeline failed half way.
    if (channel_) g_object_unref(channel_);
    if (webrtc_) gst_object_unref(webrtc_);
    if (pipeline_) gst_object_unref(pipeline_);
}

std::shared_ptr<PeerLink> PeerLink::Create(const LinkSettings& settings, LinkEvents events, std::string* error) {
    std::shared_ptr<PeerLink> link(new PeerLink(std::move(events)));
    link->pipeline_ = gst_pipeline_new(nullptr);
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (link->pipeline_ == nullptr || webrtc == nullptr) {
        *error = "webrtcbin is not available (GStreamer bad plug-ins missing)";
        if (webrtc) gst_object_unref(webrtc);
        return nullptr;
    }
    link->webrtc_ = GST_ELEMENT(gst_object_ref_sink(webrtc));
    gst_bin_add(GST_BIN(link->pipeline_), link->webrtc_);
    link->sctp_.Watch(link->webrtc_);
    link->liveness_.Watch(link->webrtc_);

    g_object_set(link->webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (!settings.ice.stunServer.empty()) {
        g_object_set(link->webrtc_, "stun-server", settings.ice.stunServer.c_str(), nullptr);
    }
    for (const std::string& turn : settings.ice.turnServers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(link->webrtc_, "add-turn-server", turn.c_str(), &added);
        if (!added) VLOG_WARN(kLog, "TURN server not accepted by webrtcbin");
    }
    if (settings.relayOnly) {
        g_object_set(link->webrtc_, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    }

    GObject* ice = nullptr;
    g_object_get(link->webrtc_, "ice-agent", &ice, nullptr);
    if (ice == nullptr) {
        *error = "webrtcbin has no ICE agent";
        return nullptr;
    }
    g_object_set(ice, "ice-tcp", FALSE, nullptr);
    // libnice would search the LAN for a router and ask it to forward ports of the internet
    // to this PC (UPnP): the host's candidates, STUN and TURN are what the link uses.
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (agent == nullptr) {
        g_object_unref(ice);
        *error = "the ICE agent has no libnice agent";
        return nullptr;
    }
    g_object_set(agent, "upnp", FALSE, nullptr);
    g_object_unref(agent);
    if (settings.loopbackOnly) {
        gboolean added = FALSE;
        g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
        if (!added) {
            g_object_unref(ice);
            *error = "the ICE agent refused 127.0.0.1";
            return nullptr;
        }
    }
    g_object_unref(ice);

    PeerLink* self = link.get();
    g_signal_connect(link->webrtc_, "on-ice-candidate", G_CALLBACK(OnIceCandidate), self);
    g_signal_connect(link->webrtc_, "notify::ice-connection-state", G_CALLBACK(OnIceStateNotify), self);
    g_signal_connect(link->webrtc_, "on-data-channel", G_CALLBACK(OnDataChannel), self);

    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(link->pipeline_));
    link->busWatch_ = gst_bus_add_watch(bus, OnBusMessage, self);
    gst_object_unref(bus);
    HandOver(self);

    if (gst_element_set_state(link->pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        link->Stop();
        *error = "the webrtcbin pipeline does not start";
        return nullptr;
    }
    return link;
}

bool PeerLink::StartAsCaller(std::string* error) {
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(webrtc_, "create-data-channel", "data", nullptr, &channel);
    if (channel == nullptr) {
        *error = "webrtcbin made no data channel";
        return false;
    }
    AdoptChannel(channel);
    g_object_unref(channel);
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = "the webrtcbin pipeline does not play";
        return false;
    }
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            if (auto link = LockLinkRef(data)) {
                CallbackHandOver seen(link.get());
                link->OnLocalDescriptionCreated(true, p);
            }
        },
        NewLinkRef(weak_from_this()), FreeLinkRef);
    g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
    gst_promise_unref(promise);
    return true;
}

bool PeerLink::AcceptOffer(const std::string& sdp, std::string* error) {
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = "the webrtcbin pipeline does not play";
        return false;
    }
    return ApplyRemote(sdp, true, error);
}

bool PeerLink::AcceptAnswer(const std::string& sdp, std::string* error) { return ApplyRemote(sdp, false, error); }

bool PeerLink::ApplyRemote(const std::string& sdp, bool offer, std::string* error) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) {
        *error = "the session description does not parse";
        return false;
    }
    remoteSdp_ = sdp;
    GstWebRTCSessionDescription* description =
        gst_webrtc_session_description_new(offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
    GstPromise* promise = nullptr;
    if (offer) {
        // Once the offer is in place, make the answer.
        promise = gst_promise_new_with_change_func(
            [](GstPromise* p, gpointer data) {
                auto link = LockLinkRef(data);
                if (!link) return;
                CallbackHandOver seen(link.get());
                if (link->stopped_) return;
                // Success is a reply without an "error" field (often no structure at all).
                const bool applied = gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED &&
                                     (gst_promise_get_reply(p) == nullptr ||
                                      !gst_structure_has_field(gst_promise_get_reply(p), "error"));
                if (!applied) {
                    link->events_.failed("the offer was not applied");
                    return;
                }
                GstPromise* answer = gst_promise_new_with_change_func(
                    [](GstPromise* q, gpointer d) {
                        if (auto l = LockLinkRef(d)) {
                            CallbackHandOver seen(l.get());
                            l->OnLocalDescriptionCreated(false, q);
                        }
                    },
                    NewLinkRef(link), FreeLinkRef);
                g_signal_emit_by_name(link->webrtc_, "create-answer", nullptr, answer);
                gst_promise_unref(answer);
            },
            NewLinkRef(weak_from_this()), FreeLinkRef);
    }
    g_signal_emit_by_name(webrtc_, "set-remote-description", description, promise);
    if (promise) gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
    return true;
}

void PeerLink::OnLocalDescriptionCreated(bool offer, GstPromise* promise) {
    if (stopped_) return;
    const GstStructure* reply = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* description = nullptr;
    if (reply) {
        gst_structure_get(reply, offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                          nullptr);
    }
    if (description == nullptr) {
        events_.failed(offer ? "no offer was made" : "no answer was made");
        return;
    }
    g_signal_emit_by_name(webrtc_, "set-local-description", description, nullptr);
    gchar* text = gst_sdp_message_as_text(description->sdp);
    std::string sdp = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(description);
    events_.localDescription(std::move(sdp));
}

void PeerLink::AddRemoteCandidate(uint32_t mline, const std::string& candidate) {
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", mline, candidate.c_str());
}

bool PeerLink::IceFailed() {
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc_, "ice-connection-state", &state, nullptr);
    return state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED;
}

GObject* PeerLink::DtlsTransport() {
    GObject* sctp = nullptr;
    g_object_get(webrtc_, "sctp-transport", &sctp, nullptr);
    GObject* dtls = nullptr;
    if (sctp) {
        g_object_get(sctp, "transport", &dtls, nullptr);
        g_object_unref(sctp);
    }
    return dtls;
}

GObject* PeerLink::IceTransport() {
    GObject* dtls = DtlsTransport();
    GObject* ice = nullptr;
    if (dtls) {
        g_object_get(dtls, "transport", &ice, nullptr);
        g_object_unref(dtls);
    }
    return ice;
}

bool PeerLink::RemoteCertificateMatches(std::string* error) {
    const auto announced = Sha256FingerprintOfSdp(remoteSdp_);
    if (!announced) {
        *error = "the remote description announces no SHA-256 fingerprint";
        return false;
    }
    GObject* dtls = DtlsTransport();
    gchar* pem = nullptr;
    if (dtls) {
        g_object_get(dtls, "remote-certificate", &pem, nullptr);
        g_object_unref(dtls);
    }
    const auto presented = pem ? Sha256FingerprintOfPem(pem) : std::nullopt;
    g_free(pem);
    if (!presented) {
        *error = "the remote DTLS certificate is not available";
        return false;
    }
    if (*presented != *announced) {
        *error = "the remote DTLS certificate does not match the fingerprint of its description";
        return false;
    }
    return true;
}

void PeerLink::AdoptChannel(GstWebRTCDataChannel* channel) {
    {
        std::lock_guard lock(channelMutex_);
        if (channel_ != nullptr) return;  // one channel per link; others are ignored
        channel_ = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel));
    }
    g_signal_connect(channel, "on-open", G_CALLBACK(OnChannelOpen), this);
    g_signal_connect(channel, "on-close", G_CALLBACK(OnChannelClose), this);
    g_signal_connect(channel, "notify::ready-state", G_CALLBACK(OnChannelStateNotify), this);
    g_signal_connect(channel, "on-error", G_CALLBACK(OnChannelError), this);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(OnChannelData), this);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(OnChannelString), this);
}

bool PeerLink::Send(const void* bytes, size_t size) {
    GstWebRTCDataChannel* channel = nullptr;
    {
        std::lock_guard lock(channelMutex_);
        if (channel_ == nullptr || stopped_) return false;
        channel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel_));
    }
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    bool sent = false;
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
        GBytes* data = g_bytes_new(bytes, size);
        GError* error = nullptr;
        sent = gst_webrtc_data_channel_send_data_full(channel, data, &error);
        if (!sent) VLOG_WARN(kLog, "data channel send failed: %s", TakeError(error).c_str());
        g_bytes_unref(data);
    }
    g_object_unref(channel);
    return sent;
}

uint64_t PeerLink::BufferedAmount() {
    GstWebRTCDataChannel* channel = nullptr;
    {
        std::lock_guard lock(channelMutex_);
        if (channel_ == nullptr) return 0;
        channel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel_));
    }
    guint64 amount = 0;
    g_object_get(channel, "buffered-amount", &amount, nullptr);
    g_object_unref(channel);
    return amount + sctp_.Unsent();
}

bool PeerLink::WaitBufferedAtMost(uint64_t threshold, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The amount falls only as the SCTP stack sends: read the count sent before the amount.
        const uint64_t sent = sctp_.Sent();
        if (BufferedAmount() <= threshold) return true;
        if (stopped_ || !sctp_.WaitSentBeyond(sent, deadline)) return BufferedAmount() <= threshold;
    }
}

uint64_t PeerLink::RecentRoundTrip() const { return static_cast<uint64_t>(sctp_.RecentRoundTrip().count()); }

std::chrono::steady_clock::duration PeerLink::SinceHeard(std::chrono::steady_clock::time_point now) const {
    return liveness_.SinceHeard(now);
}

void PeerLink::OpenedAt(std::chrono::steady_clock::time_point at) { liveness_.HeardAt(at); }

bool PeerLink::AskWhetherThere() { return !stopped_ && liveness_.SendHeartbeat(); }

void PeerLink::CloseChannel() {
    GstWebRTCDataChannel* channel = nullptr;
    {
        std::lock_guard lock(channelMutex_);
        if (channel_ == nullptr) return;
        channel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel_));
    }
    gst_webrtc_data_channel_close(channel);
    g_object_unref(channel);
}

void PeerLink::Stop() {
    if (stopped_.exchange(true)) return;
    sctp_.EndWaits();
    if (busWatch_ && pipeline_) {
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
        gst_bus_remove_watch(bus);
        gst_object_unref(bus);
    }
    busWatch_ = 0;
    GstWebRTCDataChannel* channel = nullptr;
    {
        std::lock_guard lock(channelMutex_);
        channel = channel_;
        channel_ = nullptr;
    }
    if (channel) g_signal_handlers_disconnect_by_data(channel, this);
    if (webrtc_) g_signal_handlers_disconnect_by_data(webrtc_, this);
    if (pipeline_) {
        FlushSctpEncoder();
        DetachTransportBinsFromIce();
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        DetachTransportBinsFromIce();  // bins an offer or answer made while the pipeline stopped
    }
    liveness_.Release();
    if (channel) g_object_unref(channel);
}

// With the other side gone, the SCTP encoder can wait for send room that never comes while
// holding its input's stream lock, which stopping the pipeline needs: flushing wakes it.
void PeerLink::FlushSctpEncoder() {
    GstIterator* encoders = gst_bin_iterate_all_by_element_factory_name(GST_BIN(pipeline_), "sctpenc");
    if (encoders == nullptr) return;
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(encoders, &item) == GST_ITERATOR_OK) {
        GstIterator* pads = gst_element_iterate_sink_pads(GST_ELEMENT(g_value_get_object(&item)));
        GValue pad = G_VALUE_INIT;
        while (gst_iterator_next(pads, &pad) == GST_ITERATOR_OK) {
            gst_pad_send_event(GST_PAD(g_value_get_object(&pad)), gst_event_new_flush_start());
            g_value_reset(&pad);
        }
        g_value_unset(&pad);
        gst_iterator_free(pads);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(encoders);
}

// webrtcbin's transport bins follow the ICE transport's state and never stop following it:
// a state change that comes after the receiving bin was stopped blocks its input again, and
// that block holds the bin (and all its elements) for ever. ICE keeps checking on its own
// threads while the pipeline stops, so the bins are detached from it before.
void PeerLink::DetachTransportBinsFromIce() {
    GObject* ice = IceTransport();
    if (ice == nullptr) return;
    GstIterator* bins = gst_bin_iterate_elements(GST_BIN(webrtc_));
    GValue item = G_VALUE_INIT;
    for (GstIteratorResult result = gst_iterator_next(bins, &item);
         result != GST_ITERATOR_DONE && result != GST_ITERATOR_ERROR; result = gst_iterator_next(bins, &item)) {
        if (result == GST_ITERATOR_RESYNC) {
            gst_iterator_resync(bins);
            continue;
        }
        g_signal_handlers_disconnect_matched(ice, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                             g_value_get_object(&item));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(bins);
    g_object_unref(ice);
}

void PeerLink::OnIceCandidate(GstElement*, unsigned mline, char* candidate, gpointer data) {
    auto* self = static_cast<PeerLink*>(data);
    CallbackHandOver seen(self);
    if (!self->stopped_ && candidate) self->events_.candidate(mline, candidate);
}

void PeerLink::OnIceStateNotify(GstElement*, GParamSpec*, gpointer data) {
    auto* self = static_cast<PeerLink*>(data);
    CallbackHandOver seen(self);
    if (!self->stopped_) self->events_.connectionChanged();
}

void PeerLink::OnDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    auto* self = static_cast<PeerLink*>(data);
    CallbackHandOver seen(self);
    if (self->stopped_) return;
    self->AdoptChannel(channel);
    // A channel the other side made may arrive already open.
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) self->events_.channelOpen();
}

void PeerLink::OnChannelOpen(GstWebRTCDataChannel*, gpointer data) {
    auto* self = static_cast<PeerLink*>(data);
    CallbackHandOver seen(self);
    if (!self->stopped_) self->events_.channelOpen();
}

void PeerLink::OnChannelClose(GstWebRTCDataChannel*, gpointer data) {
    auto* self = static_cast<PeerLink*>(data);
    CallbackHandOver seen(self);
    if (!self->stopped_) self->events_.failed("the data channel closed");
}

// A channel closed by the other side reports its close only once everything still buffered
// here was sent, which never happens when that side has gone: its closing ends the link.
void PeerLink::OnChannelStateNotify(GstWebRTCDataChannel* channel, GParamSpec*, gpointer data) {
    auto* self = static_cast<PeerLink*>(data);
    CallbackHandOver seen(self);
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING && !self->stopped_)
        self->events_.failed("the data channel is closing");
}

void PeerLink::OnChannelError(GstWebRTCDataChannel*, GError* error, gpointer data) {
    auto* self = static_cast<PeerLink*>(data);
    CallbackHandOver seen(self);
    std::string reason = "data channel error: ";
    reason += error ? error->message : "unknown";
    if (!self->stopped_) self->events_.failed(reason);
}

void PeerLink::OnChannelData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    auto* self = static_cast<PeerLink*>(data);
    CallbackHandOver seen(self);
    if (self->stopped_ || bytes == nullptr) return;
    gsize size = 0;
    const auto* payload = static_cast<const uint8_t*>(g_bytes_get_data(bytes, &size));
    self->events_.message(payload, size);
}

void PeerLink::OnChannelString(GstWebRTCDataChannel*, char*, gpointer) {
    VLOG_WARN_LIMITED(kLog, "text message on the data channel dropped");
}

gboolean PeerLink::OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<PeerLink*>(data);
    CallbackHandOver seen(self);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && !self->stopped_)
        self->events_.failed(BusErrorReason(message));
    return G_SOURCE_CONTINUE;
}

}  // namespace vantric::channel
