#include "platform/uinput/uinput_device.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

namespace vantric::platform {
namespace {

struct Axis {
    uint16_t code;
    AxisRange range;
    int32_t resolution;
};

std::string Failure(const char* what) { return std::string(what) + ": " + strerror(errno); }

int OpenUinput(std::string& error) {
    const int fd = open(kUinputPath, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) error = Failure("cannot open /dev/uinput");
    return fd;
}

bool SetUp(int fd, const std::string& name, const std::vector<uint16_t>& keys, const std::vector<Axis>& axes,
           int property, std::string& error) {
    if (ioctl(fd, UI_SET_EVBIT, EV_SYN) < 0 || ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0 ||
        ioctl(fd, UI_SET_EVBIT, EV_ABS) < 0 || ioctl(fd, UI_SET_PROPBIT, property) < 0) {
        error = Failure("uinput event types");
        return false;
    }
    for (uint16_t key : keys) {
        if (ioctl(fd, UI_SET_KEYBIT, key) < 0) {
            error = Failure("uinput key");
            return false;
        }
    }
    for (const Axis& axis : axes) {
        uinput_abs_setup setup{};
        setup.code = axis.code;
        setup.absinfo.minimum = axis.range.min;
        setup.absinfo.maximum = axis.range.max;
        setup.absinfo.resolution = axis.resolution;
        if (ioctl(fd, UI_SET_ABSBIT, axis.code) < 0 || ioctl(fd, UI_ABS_SETUP, &setup) < 0) {
            error = Failure("uinput axis");
            return false;
        }
    }
    uinput_setup device{};
    device.id.bustype = BUS_VIRTUAL;
    device.id.vendor = 0x1d6b;  // Linux Foundation: a virtual device
    device.id.product = 0x0104;
    strncpy(device.name, name.c_str(), UINPUT_MAX_NAME_SIZE - 1);
    if (ioctl(fd, UI_DEV_SETUP, &device) < 0 || ioctl(fd, UI_DEV_CREATE) < 0) {
        error = Failure("uinput device");
        return false;
    }
    return true;
}

}  // namespace

UinputDevice::~UinputDevice() {
    ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
}

std::unique_ptr<UinputDevice> UinputDevice::CreateTouchscreen(const std::string& name, AxisRange x, AxisRange y,
                                                              int slots, std::string& error) {
    const int fd = OpenUinput(error);
    if (fd < 0) return nullptr;
    const std::vector<Axis> axes = {
        {ABS_MT_SLOT, {0, slots - 1}, 0},
        {ABS_MT_TRACKING_ID, {0, 65535}, 0},
        {ABS_MT_POSITION_X, x, 0},
        {ABS_MT_POSITION_Y, y, 0},
        {ABS_MT_PRESSURE, {0, 1024}, 0},
        {ABS_X, x, 0},
        {ABS_Y, y, 0},
    };
    if (!SetUp(fd, name, {BTN_TOUCH}, axes, INPUT_PROP_DIRECT, error)) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<UinputDevice>(new UinputDevice(fd));
}

std::unique_ptr<UinputDevice> UinputDevice::CreatePen(const std::string& name, AxisRange x, AxisRange y,
                                                      std::string& error) {
    const int fd = OpenUinput(error);
    if (fd < 0) return nullptr;
    const std::vector<Axis> axes = {
        {ABS_X, x, 0},
        {ABS_Y, y, 0},
        {ABS_PRESSURE, {0, 1024}, 0},
        {ABS_TILT_X, {-90, 90}, 0},
        {ABS_TILT_Y, {-90, 90}, 0},
    };
    if (!SetUp(fd, name, {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS}, axes, INPUT_PROP_DIRECT, error)) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<UinputDevice>(new UinputDevice(fd));
}

bool UinputDevice::Write(std::span<const InputEvent> events) { return WriteInputEvents(fd_, events); }

bool WriteInputEvents(int fd, std::span<const InputEvent> events) {
    std::vector<input_event> raw(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        raw[i] = {};
        raw[i].type = events[i].type;
        raw[i].code = events[i].code;
        raw[i].value = events[i].value;
    }
    const size_t bytes = raw.size() * sizeof(input_event);
    return ::write(fd, raw.data(), bytes) == static_cast<ssize_t>(bytes);
}

}  // namespace vantric::platform
