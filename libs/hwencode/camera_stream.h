// The process's one camera stream: a source and an encoder driven by one thread that hands
// each unit to the caller's callback.
//
// Threads: Start and Stop are called by the library's user, serialised by the stream's lock;
// the callback runs on the stream's thread only, and never after Stop returned.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "camera_encoder.h"
#include "frame_source.h"
#include "hwencode/hwencode.h"

namespace hwencode {

class CameraStream {
public:
    static CameraStream& Instance();
    // A stream still running when the library is unloaded is stopped first.
    ~CameraStream() { Stop(); }

    // HWENCODE_STARTED, HWENCODE_NO_CAMERA or HWENCODE_FAILED.
    int Start(CameraDataCallback callback, uint32_t width, uint32_t height, uint8_t device, uint8_t frameRate);
    // Joins the thread; nothing to do when no stream runs.
    void Stop();

private:
    void Run(std::unique_ptr<FrameSource> source, std::unique_ptr<CameraEncoder> encoder, CameraDataCallback callback);

    std::mutex lock_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace hwencode
