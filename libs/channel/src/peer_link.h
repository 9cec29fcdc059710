// One WebRTC connection on GStreamer webrtcbin: a pipeline holding one webrtcbin with one
// data channel. Created, negotiated and stopped on the engine's loop thread; its events
// arrive on GStreamer's threads, and the owner moves them where it needs them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include "ice_servers.h"
#include "sctp_liveness.h"
#include "sctp_send_meter.h"

namespace vantric::channel {

struct LinkSettings {
    IceServers ice;
    bool loopbackOnly = false;  // gather host candidates on 127.0.0.1 alone
    bool relayOnly = false;     // use TURN relay candidates alone
};

struct LinkEvents {
    // The local description is set; `sdp` is to be sent to the other side.
    std::function<void(std::string sdp)> localDescription;
    std::function<void(uint32_t mline, std::string candidate)> candidate;
    std::function<void()> channelOpen;        // may come more than once
    std::function<void()> connectionChanged;  // call IceFailed() on the loop thread
    std::function<void(std::string reason)> failed;
    // A message, on a streaming thread; messages of one link arrive one at a time.
    std::function<void(const uint8_t* bytes, size_t size)> message;
};

class PeerLink : public std::enable_shared_from_this<PeerLink> {
public:
    // nullptr with `error` set when the pipeline cannot be built.
    static std::shared_ptr<PeerLink> Create(const LinkSettings& settings, LinkEvents events, std::string* error);
    ~PeerLink();
    PeerLink(const PeerLink&) = delete;
    PeerLink& operator=(const PeerLink&) = delete;

    // Caller: makes the data channel and the offer.
    bool StartAsCaller(std::string* error);
    // Answerer: applies the offer and answers it.
    bool AcceptOffer(const std::string& sdp, std::string* error);
    // Caller: applies the answer.
    bool AcceptAnswer(const std::string& sdp, std::string* error);
    void AddRemoteCandidate(uint32_t mline, const std::string& candidate);

    // True when the ICE connection has failed (loop thread).
    bool IceFailed();
    // True when the remote DTLS certificate matches the remote description (loop thread).
    bool RemoteCertificateMatches(std::string* error);

    // Queues one message on the open channel.
    bool Send(const void* bytes, size_t size);
    // Bytes queued on the channel and not yet sent by the SCTP stack.
    uint64_t BufferedAmount();
    // Waits until the buffered amount is at most `threshold`, woken by the SCTP stack's sending
    // rather than by a clock; false when `timeout` passed or the link stopped first.
    bool WaitBufferedAtMost(uint64_t threshold, std::chrono::milliseconds timeout);
    // The least round trip of the last tenth of a second or two (µs), 0 when none was measured.
    uint64_t RecentRoundTrip() const;
    // Time since the last packet from the other side; an open channel counts from OpenedAt.
    std::chrono::steady_clock::duration SinceHeard(std::chrono::steady_clock::time_point now) const;
    void OpenedAt(std::chrono::steady_clock::time_point at);
    // True once the other side reset its stream: it closed the channel or heard it close.
    bool OtherSideClosed() const { return liveness_.OtherSideReset(); }
    // Asks the other side's SCTP stack to answer (loop thread); false when it cannot be asked yet.
    bool AskWhetherThere();
    // Closes the channel (the other side sees it close); Stop follows later.
    void CloseChannel();
    // Stops the pipeline and drops every handler; no event follows (loop thread).
    void Stop();

private:
    PeerLink(LinkEvents events);

    bool ApplyRemote(const std::string& sdp, bool offer, std::string* error);
    void AdoptChannel(GstWebRTCDataChannel* channel);
    void OnLocalDescriptionCreated(bool offer, GstPromise* promise);

    // The DTLS transport under the SCTP association (a reference to drop), null before there is one.
    GObject* DtlsTransport();
    // The ICE transport under it (a reference to drop), null before there is one.
    GObject* IceTransport();
    void FlushSctpEncoder();
    void DetachTransportBinsFromIce();
    static void OnIceCandidate(GstElement*, unsigned mline, char* candidate, gpointer self);
    static void OnIceStateNotify(GstElement*, GParamSpec*, gpointer self);
    static void OnDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer self);
    static void OnChannelOpen(GstWebRTCDataChannel*, gpointer self);
    static void OnChannelClose(GstWebRTCDataChannel*, gpointer self);
    static void OnChannelStateNotify(GstWebRTCDataChannel*, GParamSpec*, gpointer self);
    static void OnChannelError(GstWebRTCDataChannel*, GError* error, gpointer self);
    static void OnChannelData(GstWebRTCDataChannel*, GBytes* data, gpointer self);
    static void OnChannelString(GstWebRTCDataChannel*, char* text, gpointer self);
    static gboolean OnBusMessage(GstBus*, GstMessage* message, gpointer self);

    LinkEvents events_;
    std::atomic<bool> stopped_{false};
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    unsigned busWatch_ = 0;
    std::string remoteSdp_;  // loop thread
    SctpSendMeter sctp_;
    SctpLiveness liveness_;

    std::mutex channelMutex_;
    GstWebRTCDataChannel* channel_ = nullptr;  // guarded by channelMutex_
};

}  // namespace vantric::channel
