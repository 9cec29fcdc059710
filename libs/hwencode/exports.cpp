// The C exports of libhwencode.so.
#include "camera_stream.h"
#include "hwencode/hwencode.h"

extern "C" {

// Each export forwards to the single process-wide stream, whose lock serialises Start and Stop
// from any thread.
HWENCODE_API int CameraStreamStart(CameraDataCallback callback, uint32_t width, uint32_t height, uint8_t device,
                                   uint8_t frame_rate) {
    return hwencode::CameraStream::Instance().Start(callback, width, height, device, frame_rate);
}

HWENCODE_API void CameraStreamStop(void) { hwencode::CameraStream::Instance().Stop(); }

}  // extern "C"
