/* hwencode: this PC's camera as an H.264 stream (libhwencode.so, loaded by the service from
 * its folder). Frames come from /dev/video<device> through libv4l2 (converted to YUV 4:2:0),
 * or from a moving test pattern when the environment sets HWENCODE_SOURCE_SETTING to
 * "synthetic"; x264 encodes them on the stream's own thread. */
#ifndef HWENCODE_HWENCODE_H
#define HWENCODE_HWENCODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HWENCODE_API __attribute__((visibility("default")))

#define HWENCODE_SOURCE_SETTING "QUOREL_CAMERA_SOURCE"

/* Results of CameraStreamStart. */
#define HWENCODE_STARTED 0
#define HWENCODE_NO_CAMERA 1
#define HWENCODE_FAILED 2

/* Bounds of the request; 0 asks for the default. Odd sizes are rounded down to even. */
#define HWENCODE_MAX_SIDE 4096u
#define HWENCODE_MAX_FRAME_RATE 60u
#define HWENCODE_DEFAULT_WIDTH 640u
#define HWENCODE_DEFAULT_HEIGHT 480u
#define HWENCODE_DEFAULT_FRAME_RATE 30u

/* Receives one Annex B H.264 unit (key frames carry SPS and PPS), on the stream's thread. */
typedef void (*CameraDataCallback)(const uint8_t* data, uint32_t length);

/* Starts the one stream of the process: width, height, the camera's device index and frames
 * per second. The camera may give another size than asked; the units carry the size it
 * gave. Returns HWENCODE_STARTED, HWENCODE_NO_CAMERA (no such video capture device) or
 * HWENCODE_FAILED (out of bounds, a stream runs already, the camera or the encoder cannot
 * be opened). */
HWENCODE_API int CameraStreamStart(CameraDataCallback callback, uint32_t width, uint32_t height, uint8_t device,
                                   uint8_t frame_rate);
/* Stops the stream. Returns after its thread has ended: no callback runs after it. */
HWENCODE_API void CameraStreamStop(void);

typedef int (*CameraStreamStartFn)(CameraDataCallback callback, uint32_t width, uint32_t height, uint8_t device,
                                   uint8_t frame_rate);
typedef void (*CameraStreamStopFn)(void);

#ifdef __cplusplus
}
#endif

#endif
