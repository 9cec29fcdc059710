// The decoder of one virtual camera: an input queue of the peer's packets, a thread that
// joins them into units, decodes them and writes each picture into the camera's NV12
// section.
//
// Threads: Queue is called by the peer's message thread; one decode thread per camera,
// started by Open and joined by the destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "common/pipe/message_queue.h"
#include "platform/sync/event.h"
#include "platform/sync/idle_waiter.h"
#include "service/core/cameras/camera_frame_decoder.h"
#include "service/core/cameras/nv12_frame_section.h"

namespace vantric::service {

class CameraDecodeThread {
public:
    static constexpr uint32_t kQueueSlots = 20;
    static constexpr uint32_t kLargestPacket = 16384;

    // The decoder, its section and its thread; nullptr (logged) when one cannot be made.
    static std::unique_ptr<CameraDecodeThread> Open(uint64_t handle);
    // Stops and joins the thread, then removes the section.
    ~CameraDecodeThread();
    CameraDecodeThread(const CameraDecodeThread&) = delete;
    CameraDecodeThread& operator=(const CameraDecodeThread&) = delete;

    // Copies one packet into the queue and wakes the thread if it sleeps; a packet larger
    // than the queue's slots is dropped.
    void Queue(std::span<const uint8_t> packet);

private:
    CameraDecodeThread();
    void Run();
    void DecodeUnit(const uint8_t* unit, size_t length);

    MessageQueue queue_{kQueueSlots, kLargestPacket};
    platform::Event wake_{false, false};
    platform::IdleWaiter idle_;  // Queue signals wake_ only while the thread may sleep
    std::atomic<bool> stop_{false};
    CameraFrameDecoder decoder_;                 // decode thread only
    std::unique_ptr<Nv12FrameSection> section_;  // written by the decode thread only
    std::thread thread_;
};

}  // namespace vantric::service
