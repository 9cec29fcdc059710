/*
 * Creates and removes v4l2loopback output devices through the module's control node, and feeds
 * those devices NV12 pictures. OpenV4l2Loopback opens the control node and hands it to Loopback.
 * Loopback's Create asks the module for a new device, opens its /dev/videoN node and wraps both in
 * a LoopbackDevice. Each LoopbackDevice borrows the control descriptor so its destructor can ask
 * for its number's removal, so the Loopback that made it must outlive it. Reader counts arrive as
 * private V4L2 events: the constructor subscribes to them once, and TakeReaderCount drains them
 * without waiting.
 */
#include "platform/webcam/v4l2_loopback.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"

namespace vantric::platform {
namespace {

// The module's control requests and reader event (its header is not installed by the
// distribution's packages).
struct LoopbackConfig {
    // The kernel reads this structure by its size, so its fields must keep this order and these
    // types; Create sets outputNumber and unused to -1 and takes the device number from the
    // request's result.
    int32_t outputNumber;
    int32_t unused;
    char cardLabel[32];
    uint32_t minWidth;
    uint32_t maxWidth;
    uint32_t minHeight;
    uint32_t maxHeight;
    int32_t maxBuffers;
    int32_t maxOpeners;
    int32_t debug;
    int32_t announceAllCaps;
};
// Add returns the new device's number; Remove takes that number as the argument value itself, not
// as a pointer to it.
constexpr unsigned long kControlAdd = 0x4C80;
constexpr unsigned long kControlRemove = 0x4C81;
// The type lies in the driver-private event range; the first four payload bytes hold the reader
// count read by TakeReaderCount.
constexpr uint32_t kClientUsageEvent = V4L2_EVENT_PRIVATE_START + 0x08E00000 + 1;
constexpr uint32_t kMaxSide = 4096;

// Retries only when a signal interrupted the call, so a signal is not reported as a failed
// request; other failures return -1 with errno set.
int Ioctl(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

class LoopbackDevice : public WebcamDevice {
public:
    LoopbackDevice(int control, int number, int fd)
        : control_(control), number_(number), fd_(fd), path_("/dev/video" + std::to_string(number)) {
        // SEND_INITIAL queues the current state at once, so the first TakeReaderCount sees a count
        // without waiting for a reader to come or go; if the subscription fails, reportsReaders_
        // stays false.
        v4l2_event_subscription subscription{};
        subscription.type = kClientUsageEvent;
        subscription.flags = V4L2_EVENT_SUB_FL_SEND_INITIAL;
        reportsReaders_ = Ioctl(fd_, VIDIOC_SUBSCRIBE_EVENT, &subscription) == 0;
    }
    // The video node is closed before the removal request; a refused removal is only logged.
    ~LoopbackDevice() override {
        close(fd_);
        if (Ioctl(control_, kControlRemove, reinterpret_cast<void*>(static_cast<intptr_t>(number_))) < 0)
            VLOG_WARN("webcam", "%s was not removed: %s", path_.c_str(), std::strerror(errno));
    }

    const std::string& path() const override { return path_; }

    // Asks for a packed NV12 layout: one luma plane of width bytes per row, then a half-size
    // interleaved chroma plane, e.g. 1280x720 gives 1280*720*3/2 = 1382400 bytes. The driver may
    // adjust the format it returns, so any change of width, height or pixel format counts as a
    // refusal.
    bool SetFormat(int width, int height) override {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        format.fmt.pix.width = static_cast<uint32_t>(width);
        format.fmt.pix.height = static_cast<uint32_t>(height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        format.fmt.pix.bytesperline = static_cast<uint32_t>(width);
        format.fmt.pix.sizeimage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3 / 2;
        format.fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
        if (Ioctl(fd_, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.width != static_cast<uint32_t>(width) ||
            format.fmt.pix.height != static_cast<uint32_t>(height) || format.fmt.pix.pixelformat != V4L2_PIX_FMT_NV12) {
            VLOG_WARN("webcam", "%s does not take %dx%d NV12 pictures now", path_.c_str(), width, height);
            return false;
        }
        return true;
    }

    bool Write(std::span<const uint8_t> picture) override {
        // The node is non-blocking, so a short write or -1 is returned as failure and nothing is
        // retried.
        const ssize_t written = write(fd_, picture.data(), picture.size());
        return written == static_cast<ssize_t>(picture.size());
    }

    bool ReportsReaders() const override { return reportsReaders_; }

    // POLLPRI marks a pending V4L2 event; a zero-timeout poll drains every queued event, and only
    // the last count is kept. The result is empty when no count is pending, there is no
    // subscription, or dequeuing fails.
    std::optional<uint32_t> TakeReaderCount() override {
        std::optional<uint32_t> count;
        if (!reportsReaders_) return count;
        for (;;) {
            pollfd ready{fd_, POLLPRI, 0};
            if (poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLPRI)) return count;
            v4l2_event event{};
            if (Ioctl(fd_, VIDIOC_DQEVENT, &event) < 0) return count;
            if (event.type != kClientUsageEvent) continue;
            uint32_t readers;
            // Copied because the payload is a byte array that gives no alignment for a uint32_t.
            std::memcpy(&readers, event.u.data, sizeof readers);
            count = readers;
        }
    }

private:
    int control_;
    int number_;
    int fd_;
    std::string path_;
    bool reportsReaders_ = false;
};

class Loopback : public WebcamDevices {
public:
    explicit Loopback(int control) : control_(control) {}
    ~Loopback() override { close(control_); }

    std::unique_ptr<WebcamDevice> Create(std::string_view label) override {
        LoopbackConfig config{};
        config.outputNumber = -1;
        config.unused = -1;
        // At most 31 bytes are copied, and the zeroed config keeps the label terminated; a 40-byte
        // label keeps its first 31.
        std::memcpy(config.cardLabel, label.data(), std::min(label.size(), sizeof config.cardLabel - 1));
        config.maxWidth = kMaxSide;
        config.maxHeight = kMaxSide;
        // Capture-only to readers, so that browsers list it as a camera.
        config.announceAllCaps = 0;
        const int number = Ioctl(control_, kControlAdd, &config);
        if (number < 0) {
            VLOG_WARN("webcam", "v4l2loopback made no device: %s", std::strerror(errno));
            return nullptr;
        }
        const std::string path = "/dev/video" + std::to_string(number);
        const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            VLOG_WARN("webcam", "%s cannot be opened: %s", path.c_str(), std::strerror(errno));
            // The device just made is removed again so no unopened device is left behind.
            Ioctl(control_, kControlRemove, reinterpret_cast<void*>(static_cast<intptr_t>(number)));
            return nullptr;
        }
        return std::make_unique<LoopbackDevice>(control_, number, fd);
    }

private:
    int control_;
};

}  // namespace

// Returns null when the control node cannot be opened; no device is made here.
std::unique_ptr<WebcamDevices> OpenV4l2Loopback() {
    const int control = open(kV4l2LoopbackControl, O_RDWR | O_CLOEXEC);
    if (control < 0) return nullptr;
    return std::make_unique<Loopback>(control);
}

}  // namespace vantric::platform
