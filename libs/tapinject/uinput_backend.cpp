/*
 * Injects touch and pen input through uinput devices. MakeUinputBackend first checks that
 * /dev/uinput opens. Each Init call then creates its device, and frames and samples pass through a
 * per-device encoder before the resulting event batches are written. Screen must come before the
 * Inits, because a device's axis ranges are fixed from the stored virtual screen when it is made.
 * Without Screen, both axes cover only pixel 0.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "base/log.h"
#include "platform/uinput/uinput_device.h"
#include "tap_backend.h"

namespace vantric::tapinject {
namespace {

constexpr const char* kLog = "tapinject";

class UinputBackend final : public TapBackend {
public:
    // Devices take their axis ranges from the virtual screen known when they are made.
    void Screen(const TapRect& virtualScreen, const TapRect&) override { screen_ = virtualScreen; }

    void TouchInit(int maxContacts) override {
        std::string error;
        // The contact count is clamped to between 1 and kMaxTouchSlots. If creation fails, touch_
        // stays null and later frames are dropped quietly.
        touch_ = platform::UinputDevice::CreateTouchscreen("Vantric touch", XRange(), YRange(),
                                                           std::clamp(maxContacts, 1, platform::kMaxTouchSlots), error);
        if (!touch_) VLOG_WARN(kLog, "no touch device: %s", error.c_str());
        // The encoder is reset, so a recreated device starts from fresh encoder state.
        touchEncoder_ = {};
    }
    void TouchFrame(std::span<const platform::TouchPoint> points) override {
        if (!touch_) return;
        const auto events = touchEncoder_.Encode(points);
        // An empty event batch is never written.
        if (!events.empty() && !touch_->Write(events)) VLOG_WARN(kLog, "touch events not written");
    }
    void TouchDispose() override { touch_.reset(); }

    void PenInit() override {
        std::string error;
        pen_ = platform::UinputDevice::CreatePen("Vantric pen", XRange(), YRange(), error);
        if (!pen_) VLOG_WARN(kLog, "no pen device: %s", error.c_str());
        penEncoder_ = {};
    }
    void PenSample(const platform::PenState& state) override {
        if (!pen_) return;
        const auto events = penEncoder_.Encode(state);
        if (!events.empty() && !pen_->Write(events)) VLOG_WARN(kLog, "pen events not written");
    }
    void PenDispose() override { pen_.reset(); }

private:
    // The rectangle's right edge is exclusive, so left 0 and right 1920 give 0..1919. The max
    // keeps min no greater than max for an empty screen.
    platform::AxisRange XRange() const { return {screen_.left, std::max(screen_.left, screen_.right - 1)}; }
    platform::AxisRange YRange() const { return {screen_.top, std::max(screen_.top, screen_.bottom - 1)}; }

    // This default rectangle yields one-pixel ranges at 0 until Screen is called.
    TapRect screen_{0, 0, 1, 1};
    std::unique_ptr<platform::UinputDevice> touch_;
    std::unique_ptr<platform::UinputDevice> pen_;
    platform::MultitouchEncoder touchEncoder_;
    platform::PenEncoder penEncoder_;
};

}  // namespace

std::unique_ptr<TapBackend> MakeUinputBackend() {
    // The node may exist without the driver behind it: only an open proves it works.
    const int fd = open(platform::kUinputPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The descriptor serves only as a probe. Each device opens its own later.
    close(fd);
    return std::make_unique<UinputBackend>();
}

}  // namespace vantric::tapinject
