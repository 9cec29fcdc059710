#include "service/core/cameras/camera_decode_thread.h"

#include <cinttypes>
#include <vector>

#include "base/log.h"
#include "common/media/packet_reassembler.h"
#include "platform/sync/named_thread.h"

namespace vantric::service {
namespace {

constexpr const char* kLog = "cameras";

}  // namespace

CameraDecodeThread::CameraDecodeThread() = default;

std::unique_ptr<CameraDecodeThread> CameraDecodeThread::Open(uint64_t handle) {
    std::unique_ptr<CameraDecodeThread> camera(new CameraDecodeThread());
    if (!camera->wake_.valid() || !camera->decoder_.Open()) return nullptr;
    camera->section_ = Nv12FrameSection::Create(handle);
    if (!camera->section_) return nullptr;
    camera->thread_ = platform::StartThread("camera decode", [raw = camera.get()] { raw->Run(); });
    if (!camera->thread_.joinable()) {
        VLOG_ERROR(kLog, "cannot start the decoder of camera %" PRIu64, handle);
        return nullptr;
    }
    return camera;
}

CameraDecodeThread::~CameraDecodeThread() {
    stop_ = true;
    wake_.Set();
    if (thread_.joinable()) thread_.join();
}

void CameraDecodeThread::Queue(std::span<const uint8_t> packet) {
    if (packet.size() > kLargestPacket) return;
    queue_.Push(packet.data(), static_cast<uint32_t>(packet.size()));
    if (idle_.Stored()) wake_.Set();
}

void CameraDecodeThread::Run() {
    PacketReassembler reassembler;
    std::vector<uint8_t> packet(kLargestPacket);
    uint32_t length = MessageQueue::kEmpty;
    const auto take = [&] {
        length = queue_.Pop(packet.data());
        return length != MessageQueue::kEmpty;
    };
    while (!stop_) {
        // The packets of a unit follow each other closely: look for the next one a while
        // before sleeping, and sleep only when none came.
        bool queued = idle_.Spin(take);
        if (!queued) {
            idle_.PrepareToSleep();
            queued = take();
            if (!queued && wake_.Wait(platform::kWaitForever) == platform::WaitStatus::Failed) {
                VLOG_ERROR(kLog, "the camera decoder's wake event failed");
                return;
            }
            idle_.Woke();
        }
        if (!queued || stop_) continue;
        const uint8_t* unit = nullptr;
        size_t unitLength = 0;
        if (reassembler.Push(packet.data(), length, unit, unitLength) == PacketReassembler::kUnitReady)
            DecodeUnit(unit, unitLength);
    }
}

void CameraDecodeThread::DecodeUnit(const uint8_t* unit, size_t length) {
    // Units that give no picture, and pictures a reader is holding up, are dropped: the
    // camera keeps showing the last good frame.
    // The picture is converted straight into the section.
    if (const std::optional<PictureSize> picture = decoder_.Decode(unit, length))
        section_->Write(picture->width, picture->height,
                        [this](uint8_t* luma, uint8_t* chroma) { return decoder_.WriteNv12(luma, chroma); });
}

}  // namespace vantric::service
