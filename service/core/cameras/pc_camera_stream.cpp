/*
 * Streams this PC's camera to one peer under lock_. Start binds the encoder library, starts it
 * with OnEncodedData as the data callback and registers OnPeerLost with the link. Every failed
 * start is undone through Stop(false). The static callbacks find the object through g_instance.
 * Units flow from the library's thread through OnEncodedData to the fragmenter, then to
 * SendPacket, which prefixes one message byte in sendBuffer_ and sends to owner_.
 */
#include "service/core/cameras/pc_camera_stream.h"

#include <atomic>
#include <cstring>

#include "base/log.h"

namespace vantric::service {
namespace {

std::atomic<PcCameraStream*> g_instance{nullptr};

}  // namespace

// The newest constructed stream replaces any earlier one as the target of the static callbacks.
PcCameraStream::PcCameraStream(PcCameraContext context) : context_(std::move(context)) { g_instance.store(this); }

PcCameraStream::~PcCameraStream() {
    {
        std::lock_guard guard(lock_);
        if (running_) Stop(true);
    }
    PcCameraStream* self = this;
    // The compare-exchange clears the pointer only if it still names this object, so a newer
    // stream keeps its registration.
    g_instance.compare_exchange_strong(self, nullptr);
}

CameraReply PcCameraStream::Start(uint64_t peerId, const PcCameraStart& request) {
    std::lock_guard guard(lock_);
    if (running_) return CameraReply::PcCameraBusy;
    running_ = true;
    owner_ = peerId;
    if (!sendBuffer_) sendBuffer_ = std::make_unique<std::array<uint8_t, 16384>>();
    fragmenter_ = std::make_unique<PacketFragmenter>(&PcCameraStream::SendPacket, this);
    // When binding fails, hwencode_ stays empty, so start is null and the result is
    // HWENCODE_FAILED.
    if (std::optional<HwencodeBinding> bound = BindHwencode(context_.libraryFolder)) hwencode_ = std::move(*bound);
    // A stream that could not be stopped is never started.
    const CameraStreamStartFn start = hwencode_.api.cameraStreamStop ? hwencode_.api.cameraStreamStart : nullptr;
    const int result =
        start ? start(&PcCameraStream::OnEncodedData, request.a, request.b, request.c, request.d) : HWENCODE_FAILED;
    if (result == HWENCODE_STARTED) {
        if (context_.link) context_.link->AddConnectionLostCallback(peerId, &PcCameraStream::OnPeerLost);
        return CameraReply::PcCameraStarted;
    }
    VLOG_WARN("cameras", "this PC's camera was not started for peer %llu (%d)", static_cast<unsigned long long>(peerId),
              result);
    // The lost callback was not added yet, so Stop must not remove it.
    Stop(false);
    return result == HWENCODE_NO_CAMERA ? CameraReply::PcCameraRefused : CameraReply::PcCameraFailed;
}

bool PcCameraStream::StopOfPeer(uint64_t peerId) {
    std::lock_guard guard(lock_);
    if (!running_ || owner_ != peerId) return false;
    Stop(true);
    return true;
}

uint64_t PcCameraStream::Owner() {
    std::lock_guard guard(lock_);
    return running_ ? owner_ : 0;
}

void PcCameraStream::OnPeerLost(uint64_t peerId) {
    PcCameraStream* self = g_instance.load();
    if (!self) return;
    std::lock_guard guard(self->lock_);
    // The callback running now is left registered, since it is not asked to remove itself.
    if (self->running_ && self->owner_ == peerId) self->Stop(false);
}

void PcCameraStream::Stop(bool removeLostCallback) {
    if (removeLostCallback && context_.link)
        context_.link->RemoveConnectionLostCallback(owner_, &PcCameraStream::OnPeerLost);
    // Returns once the library's thread has ended: nothing uses the fragmenter after it.
    if (hwencode_.api.cameraStreamStop) hwencode_.api.cameraStreamStop();
    hwencode_ = {};
    fragmenter_.reset();
    sendBuffer_.reset();
    owner_ = 0;
    running_ = false;
}

void PcCameraStream::OnEncodedData(const uint8_t* data, uint32_t length) {
    PcCameraStream* self = g_instance.load();
    // This runs on the library's thread without lock_. A null fragmenter means the stream is
    // stopping or stopped.
    if (self && self->fragmenter_) self->fragmenter_->Send(data, length);
}

int PcCameraStream::SendPacket(const uint8_t* packet, uint32_t length, void* user) {
    auto* self = static_cast<PcCameraStream*>(user);
    // With no owner or link the packet is reported as sent and dropped.
    if (self->owner_ == 0 || !self->context_.link) return 0;
    std::array<uint8_t, 16384>& buffer = *self->sendBuffer_;
    // One byte goes to the prefix, so a packet may be at most 16,383 bytes. Longer packets return
    // -1.
    if (length + 1 > buffer.size()) return -1;
    buffer[0] = static_cast<uint8_t>(HostToPeerMsg::CameraFrame);
    std::memcpy(buffer.data() + 1, packet, length);
    return self->context_.link->Send(self->owner_, std::span(buffer.data(), length + 1)) == 0 ? 0 : -1;
}

}  // namespace vantric::service
