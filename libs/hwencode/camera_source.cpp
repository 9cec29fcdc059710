// A V4L2 capture device through libv4l2, which converts what the camera gives to YUV 4:2:0.
// Memory-mapped streaming with four buffers.
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/log.h"
#include "frame_source.h"

namespace hwencode {
namespace {

// Buffers asked of the driver; it may grant another count, and the mapping loop uses the granted
// one.
constexpr unsigned kBufferCount = 4;
// Upper bound on each poll, so the capture thread sees a stop request within a quarter second.
constexpr int kWaitMs = 250;

// Repeats the ioctl while a signal interrupts it; any other failure leaves errno set for the
// caller.
int Ioctl(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = v4l2_ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

class CameraSource : public FrameSource {
public:
    explicit CameraSource(std::string path) : path_(std::move(path)) {}

    // Streaming is switched off before the buffers are unmapped, and the descriptor is closed
    // last; each step runs only for what Open got as far as.
    ~CameraSource() override {
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            Ioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
        for (const Mapping& m : mappings_) v4l2_munmap(m.address, m.length);
        if (fd_ >= 0) v4l2_close(fd_);
    }

    int width() const override { return width_; }
    int height() const override { return height_; }
    int frameRate() const override { return frameRate_; }

    OpenResult Open(const CameraRequest& request) {
        // Non-blocking, so VIDIOC_DQBUF reports EAGAIN instead of waiting when no filled buffer is
        // ready.
        fd_ = v4l2_open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            const int error = errno;
            if (error == ENOENT || error == ENODEV || error == ENXIO) return OpenResult::NoCamera;
            VLOG_ERROR("hwencode", "%s cannot be opened: %s", path_.c_str(), std::strerror(error));
            return OpenResult::Failed;
        }
        v4l2_capability caps{};
        // A device that does not answer the capability query, or cannot both capture and stream,
        // counts as no camera.
        if (Ioctl(fd_, VIDIOC_QUERYCAP, &caps) < 0) return OpenResult::NoCamera;
        // device_caps describes just this node and is filled only when V4L2_CAP_DEVICE_CAPS is
        // set; otherwise the overall capabilities are used.
        const uint32_t deviceCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
        if (!(deviceCaps & V4L2_CAP_VIDEO_CAPTURE) || !(deviceCaps & V4L2_CAP_STREAMING)) return OpenResult::NoCamera;

        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<uint32_t>(request.width);
        format.fmt.pix.height = static_cast<uint32_t>(request.height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        // libv4l2 converts to YUV 4:2:0 where it can; if the format written back differs, no
        // conversion is available.
        if (Ioctl(fd_, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUV420) {
            VLOG_ERROR("hwencode", "%s gives no picture convertible to YUV 4:2:0", path_.c_str());
            return OpenResult::Failed;
        }
        sourceWidth_ = static_cast<int>(format.fmt.pix.width);
        sourceHeight_ = static_cast<int>(format.fmt.pix.height);
        pitch_ = static_cast<int>(format.fmt.pix.bytesperline);
        // The driver may adjust the size, so the values it wrote back are used; odd sides lose
        // their last column or row, and a 641 × 481 source gives 640 × 480 pictures.
        width_ = sourceWidth_ & ~1;
        height_ = sourceHeight_ & ~1;
        // Pack copies width_ bytes from each pitch_-long row, so a pitch narrower than the source
        // width is refused.
        if (width_ < 2 || height_ < 2 || pitch_ < sourceWidth_ || width_ > 4096 || height_ > 4096) {
            VLOG_ERROR("hwencode", "%s gives an unusable size %dx%d", path_.c_str(), sourceWidth_, sourceHeight_);
            return OpenResult::Failed;
        }
        // One whole frame: the Y plane plus two chroma planes of half pitch and rounded-up half
        // height; pitch 640 and height 480 give 307200 + 2 × 76800 = 460800 bytes.
        imageBytes_ = static_cast<size_t>(pitch_) * sourceHeight_ +
                      2 * static_cast<size_t>(pitch_ / 2) * ((sourceHeight_ + 1) / 2);

        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Asks for a frame time of 1/frameRate second; the driver writes back the time it will
        // use.
        parm.parm.capture.timeperframe = {1, static_cast<uint32_t>(request.frameRate)};
        frameRate_ = request.frameRate;
        // The granted rate replaces the asked one only when it lies in 1 to 60: 1/15 gives 15, and
        // 1001/30000 gives 29 by integer division.
        if (Ioctl(fd_, VIDIOC_S_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator != 0) {
            const uint32_t rate = parm.parm.capture.timeperframe.denominator / parm.parm.capture.timeperframe.numerator;
            if (rate >= 1 && rate <= 60) frameRate_ = static_cast<int>(rate);
        }
        return StartStreaming() ? OpenResult::Opened : OpenResult::Failed;
    }

    Next NextPicture(std::vector<uint8_t>& picture, const std::atomic<bool>& stop) override {
        pollfd ready{fd_, POLLIN, 0};
        const int polled = poll(&ready, 1, kWaitMs);
        // A stop request, an interrupted poll or a timeout all give None, so the caller's loop
        // checks its stop flag again.
        if (stop.load() || (polled < 0 && errno == EINTR) || polled == 0) return Next::None;
        if (polled < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            VLOG_ERROR("hwencode", "%s stopped giving pictures", path_.c_str());
            return Next::Failed;
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
            // The poll woke but no filled buffer was ready to take.
            if (errno == EAGAIN) return Next::None;
            VLOG_ERROR("hwencode", "%s: a picture cannot be taken: %s", path_.c_str(), std::strerror(errno));
            return Next::Failed;
        }
        // A buffer that is short, or whose index or mapped length does not fit, is not copied; the
        // caller gets None and `picture` keeps its previous contents.
        const bool whole = buffer.index < mappings_.size() && buffer.bytesused >= imageBytes_ &&
                           mappings_[buffer.index].length >= imageBytes_;
        if (whole) Pack(static_cast<const uint8_t*>(mappings_[buffer.index].address), picture);
        // Every taken buffer is queued again, copied or not; otherwise the driver would run out of
        // buffers to fill.
        if (Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
            VLOG_ERROR("hwencode", "%s: a buffer cannot be given back: %s", path_.c_str(), std::strerror(errno));
            return Next::Failed;
        }
        return whole ? Next::Frame : Next::None;
    }

private:
    struct Mapping {
        void* address;
        size_t length;
    };

    bool StartStreaming() {
        v4l2_requestbuffers request{};
        request.count = kBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) {
            VLOG_ERROR("hwencode", "%s gives no capture buffers", path_.c_str());
            return false;
        }
        for (uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) return false;
            // Each buffer is mapped at the offset the driver reported and recorded at once, so the
            // destructor unmaps it even if a later step fails.
            void* address = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
            if (address == MAP_FAILED) {
                VLOG_ERROR("hwencode", "%s: a capture buffer cannot be mapped", path_.c_str());
                return false;
            }
            mappings_.push_back({address, buffer.length});
            // Queued at once so the driver has every buffer to fill when streaming starts.
            if (Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0) return false;
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(fd_, VIDIOC_STREAMON, &type) < 0) {
            VLOG_ERROR("hwencode", "%s does not start streaming: %s", path_.c_str(), std::strerror(errno));
            return false;
        }
        streaming_ = true;
        return true;
    }

    // Copies the even-sized top-left part of the image into packed planes.
    void Pack(const uint8_t* image, std::vector<uint8_t>& picture) const {
        picture.resize(static_cast<size_t>(width_) * height_ * 3 / 2);
        uint8_t* out = picture.data();
        for (int row = 0; row < height_; ++row, out += width_)
            std::memcpy(out, image + static_cast<size_t>(row) * pitch_, width_);
        // The chroma planes lie after pitch_ × sourceHeight_ bytes, each pitch_/2 wide and of
        // rounded-up half height; only width_/2 × height_/2 of each is copied.
        const uint8_t* chroma = image + static_cast<size_t>(pitch_) * sourceHeight_;
        const size_t chromaPlane = static_cast<size_t>(pitch_ / 2) * ((sourceHeight_ + 1) / 2);
        for (int plane = 0; plane < 2; ++plane, chroma += chromaPlane)
            for (int row = 0; row < height_ / 2; ++row, out += width_ / 2)
                std::memcpy(out, chroma + static_cast<size_t>(row) * (pitch_ / 2), width_ / 2);
    }

    std::string path_;
    int fd_ = -1;
    std::vector<Mapping> mappings_;
    bool streaming_ = false;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    int pitch_ = 0;
    size_t imageBytes_ = 0;
    int width_ = 0;
    int height_ = 0;
    int frameRate_ = 0;
};

}  // namespace

std::unique_ptr<FrameSource> OpenCameraSource(const CameraRequest& request, OpenResult& result) {
    auto source = std::make_unique<CameraSource>("/dev/video" + std::to_string(request.device));
    // On any result but Opened the source is dropped, releasing whatever Open had set up; `result`
    // tells NoCamera from Failed.
    result = source->Open(request);
    return result == OpenResult::Opened ? std::move(source) : nullptr;
}

}  // namespace hwencode
