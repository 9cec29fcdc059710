/*
 * Runs the process's single camera stream. Start checks the request, opens the test pattern or the
 * camera, sizes an encoder to what the source actually gives, and moves both into a new thread.
 * Run pulls pictures, encodes them and calls the callback until it is stopped or the source fails.
 * Stop sets the shared flag and joins, so the source and encoder are destroyed on that thread when
 * Run returns.
 */
#include "camera_stream.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"

namespace hwencode {
namespace {

bool TestPatternAsked() {
    const char* source = std::getenv(HWENCODE_SOURCE_SETTING);
    return source && std::strcmp(source, "synthetic") == 0;
}

}  // namespace

CameraStream& CameraStream::Instance() {
    static CameraStream stream;
    return stream;
}

int CameraStream::Start(CameraDataCallback callback, uint32_t width, uint32_t height, uint8_t device,
                        uint8_t frameRate) {
    std::lock_guard guard(lock_);
    // The thread stays joinable after Run returns on a failed source, so a new Start is refused
    // until Stop has joined it.
    if (thread_.joinable()) {
        VLOG_WARN("hwencode", "a camera stream runs already");
        return HWENCODE_FAILED;
    }
    const std::optional<CameraRequest> request = BoundCameraRequest(width, height, device, frameRate);
    if (!callback || !request) {
        VLOG_WARN("hwencode", "camera stream %ux%u at %u frames a second refused", width, height, frameRate);
        return HWENCODE_FAILED;
    }
    std::unique_ptr<FrameSource> source;
    if (TestPatternAsked()) {
        source = MakeTestPatternSource(*request);
    } else {
        OpenResult opened = OpenResult::Failed;
        source = OpenCameraSource(*request, opened);
        if (opened == OpenResult::NoCamera) return HWENCODE_NO_CAMERA;
        if (!source) return HWENCODE_FAILED;
    }
    // Sized from the source, not the request, since the camera may give another size or rate.
    std::unique_ptr<CameraEncoder> encoder =
        CameraEncoder::Create(source->width(), source->height(), source->frameRate());
    if (!encoder) return HWENCODE_FAILED;
    stop_.store(false);
    thread_ = std::thread(&CameraStream::Run, this, std::move(source), std::move(encoder), callback);
    return HWENCODE_STARTED;
}

void CameraStream::Stop() {
    std::lock_guard guard(lock_);
    if (!thread_.joinable()) return;
    // Both sources return from their wait within a quarter second after this flag is set, which
    // bounds the join.
    stop_.store(true);
    thread_.join();
}

void CameraStream::Run(std::unique_ptr<FrameSource> source, std::unique_ptr<CameraEncoder> encoder,
                       CameraDataCallback callback) {
    std::vector<uint8_t> picture;
    while (!stop_.load()) {
        switch (source->NextPicture(picture, stop_)) {
            case FrameSource::Next::Failed: return;
            case FrameSource::Next::None: continue;
            case FrameSource::Next::Frame: break;
        }
        const std::span<const uint8_t> unit = encoder->Encode(picture);
        if (!unit.empty() && !stop_.load()) callback(unit.data(), static_cast<uint32_t>(unit.size()));
    }
}

}  // namespace hwencode
