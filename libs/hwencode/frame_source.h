// Where the stream's pictures come from: the camera device or a test pattern. Each picture
// is planar YUV 4:2:0 of the source's size, planes packed (Y, then U, then V).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera_request.h"

namespace hwencode {

class FrameSource {
public:
    enum class Next { Frame, None, Failed };

    virtual ~FrameSource() = default;
    // The size of the pictures (even sides).
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int frameRate() const = 0;
    // Waits a short while (at most a quarter second) for the next picture: Frame with
    // `picture` filled, None when there was none yet or `stop` was set, Failed when the
    // source ended.
    virtual Next NextPicture(std::vector<uint8_t>& picture, const std::atomic<bool>& stop) = 0;
};

enum class OpenResult { Opened, NoCamera, Failed };

// The device /dev/video<request.device> as a capture source of about the size and rate asked.
std::unique_ptr<FrameSource> OpenCameraSource(const CameraRequest& request, OpenResult& result);
// Moving colour bars of exactly the size and rate asked.
std::unique_ptr<FrameSource> MakeTestPatternSource(const CameraRequest& request);

}  // namespace hwencode
