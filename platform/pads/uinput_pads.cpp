/*
 * Builds virtual pads on /dev/uinput. MakeDevice declares event types, key codes and absolute axes
 * on a fresh descriptor and creates the device. The Xbox pad variant also declares FF_RUMBLE and
 * runs a thread that answers the kernel's force-feedback upload and erase requests and forwards
 * played effects to a RumbleSink. Reports and positions become input events through
 * XusbReportEvents and JoystickPositionEvents and are written with WriteInputEvents. Each device
 * owns its descriptor and destroys the uinput device in its destructor.
 */
#include "platform/pads/uinput_pads.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>
#include <vector>

#include "platform/pads/pad_events.h"
#include "platform/sync/named_thread.h"
#include "platform/uinput/uinput_device.h"

namespace vantric::platform {
namespace {

// One absolute axis: its range, plus the fuzz and flat that are handed to the kernel through
// UI_ABS_SETUP.
struct Axis {
    uint16_t code;
    int32_t min;
    int32_t max;
    int32_t fuzz;
    int32_t flat;
};

struct Identity {
    const char* name;
    uint16_t bustype;
    uint16_t vendor;
    uint16_t product;
    uint16_t version;
};

// Reads errno at the moment of the call, so it must run straight after the failing call.
std::string Failure(const char* what) { return std::string(what) + ": " + strerror(errno); }

// Opens uinput and declares keys, axes and, when rumble is asked, force feedback.
int MakeDevice(const Identity& id, const std::vector<uint16_t>& keys, const std::vector<Axis>& axes, bool rumble,
               std::string& error) {
    // O_NONBLOCK lets the feedback thread's read loop stop once no event is queued, instead of
    // blocking past a stop request.
    const int fd = open(kUinputPath, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = Failure("cannot open /dev/uinput");
        return -1;
    }
    // ok is chained with &&, so no ioctl runs after the first one fails and the error reports that
    // failure's errno.
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_SYN) >= 0 && ioctl(fd, UI_SET_EVBIT, EV_KEY) >= 0 &&
              ioctl(fd, UI_SET_EVBIT, EV_ABS) >= 0;
    for (uint16_t key : keys) ok = ok && ioctl(fd, UI_SET_KEYBIT, key) >= 0;
    for (const Axis& axis : axes) {
        uinput_abs_setup setup{};
        setup.code = axis.code;
        setup.absinfo.minimum = axis.min;
        setup.absinfo.maximum = axis.max;
        setup.absinfo.fuzz = axis.fuzz;
        setup.absinfo.flat = axis.flat;
        ok = ok && ioctl(fd, UI_SET_ABSBIT, axis.code) >= 0 && ioctl(fd, UI_ABS_SETUP, &setup) >= 0;
    }
    if (rumble) ok = ok && ioctl(fd, UI_SET_EVBIT, EV_FF) >= 0 && ioctl(fd, UI_SET_FFBIT, FF_RUMBLE) >= 0;
    uinput_setup device{};
    device.id.bustype = id.bustype;
    device.id.vendor = id.vendor;
    device.id.product = id.product;
    device.id.version = id.version;
    // At most size minus one bytes are copied into the zeroed struct, so the name stays
    // terminated.
    strncpy(device.name, id.name, UINPUT_MAX_NAME_SIZE - 1);
    // When rumble is declared, the kernel lets up to 16 effects be uploaded at once.
    device.ff_effects_max = rumble ? 16 : 0;
    // UI_DEV_SETUP and UI_DEV_CREATE come after every capability bit has been declared, and the
    // device appears only at UI_DEV_CREATE.
    ok = ok && ioctl(fd, UI_DEV_SETUP, &device) >= 0 && ioctl(fd, UI_DEV_CREATE) >= 0;
    if (!ok) {
        error = Failure("cannot create the uinput pad");
        close(fd);
        return -1;
    }
    return fd;
}

// How often the force-feedback thread looks at its stop flag while no request comes.
constexpr int kStopCheckMs = 200;

// Threads: one force-feedback thread per pad, which answers the kernel's effect uploads and
// erasures at once (a game's EVIOCSFF waits for that answer) and turns effect plays into
// rumble requests. The destructor stops and joins it before the device goes.
class UinputXboxPad : public XboxPadDevice {
public:
    // The thread starts in the constructor body, after every member it reads has been initialised.
    UinputXboxPad(int fd, RumbleSink rumble) : fd_(fd), rumble_(std::move(rumble)) {
        feedback_ = StartThread("pad-feedback", [this] { FeedbackThread(); });
    }
    ~UinputXboxPad() override {
        // The stop flag is set and the thread joined before UI_DEV_DESTROY and close, so the
        // thread never polls or reads a closed descriptor. The thread notices the flag within
        // kStopCheckMs.
        stop_.store(true);
        if (feedback_.joinable()) feedback_.join();
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
    }
    bool Submit(const XusbReport& report) override { return WriteInputEvents(fd_, XusbReportEvents(report)); }

private:
    void FeedbackThread() {
        while (!stop_.load()) {
            pollfd request{fd_, POLLIN, 0};
            // A poll error other than EINTR ends the thread for good. A timeout falls through to a
            // read that fails at once because the descriptor is non-blocking.
            if (poll(&request, 1, kStopCheckMs) < 0 && errno != EINTR) return;
            input_event event{};
            while (!stop_.load() && ::read(fd_, &event, sizeof event) == sizeof event) Handle(event);
        }
    }

    void Handle(const input_event& event) {
        if (event.type == EV_UINPUT && event.code == UI_FF_UPLOAD) {
            uinput_ff_upload upload{};
            upload.request_id = event.value;
            // If the kernel's request cannot be fetched, there is nothing to answer.
            if (ioctl(fd_, UI_BEGIN_FF_UPLOAD, &upload) < 0) return;
            // The kernel's magnitudes are 16-bit, and shifting by 8 keeps the top byte: strong
            // 0xFFFF gives 255 and 0x8000 gives 128. Uploading again to the same id replaces the
            // entry.
            effects_[upload.effect.id] = {static_cast<uint8_t>(upload.effect.u.rumble.strong_magnitude >> 8),
                                          static_cast<uint8_t>(upload.effect.u.rumble.weak_magnitude >> 8)};
            // retval 0 reports success, and UI_END_FF_UPLOAD then releases the game's EVIOCSFF
            // that is waiting on it.
            upload.retval = 0;
            ioctl(fd_, UI_END_FF_UPLOAD, &upload);
        } else if (event.type == EV_UINPUT && event.code == UI_FF_ERASE) {
            uinput_ff_erase erase{};
            erase.request_id = event.value;
            if (ioctl(fd_, UI_BEGIN_FF_ERASE, &erase) < 0) return;
            effects_.erase(static_cast<int16_t>(erase.effect_id));
            erase.retval = 0;
            ioctl(fd_, UI_END_FF_ERASE, &erase);
        } else if (event.type == EV_FF && event.code != FF_GAIN) {
            const auto effect = effects_.find(static_cast<int16_t>(event.code));
            if (effect == effects_.end()) return;
            if (rumble_) rumble_(event.value > 0 ? effect->second : PadRumble{});
        }
    }

    int fd_;
    RumbleSink rumble_;
    std::atomic<bool> stop_{false};
    std::map<int16_t, PadRumble> effects_;  // the feedback thread's own
    std::thread feedback_;
};

class UinputJoystick : public JoystickDevice {
public:
    explicit UinputJoystick(int fd) : fd_(fd) {}
    ~UinputJoystick() override {
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
    }
    bool Update(const JoystickPosition& position) override {
        return WriteInputEvents(fd_, JoystickPositionEvents(position));
    }

private:
    int fd_;
};

}  // namespace

// Opened read-write and closed at once, so the answer holds only for the moment of the call.
bool UinputPadBackend::Usable() {
    const int fd = open(kUinputPath, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::unique_ptr<XboxPadDevice> UinputPadBackend::CreateXboxPad(uint32_t userIndex, RumbleSink rumble,
                                                               std::string& error) {
    const Identity id{"Microsoft X-Box 360 pad", BUS_USB, 0x045e, 0x028e, 0x0110};
    const std::vector<uint16_t> keys = {BTN_A,      BTN_B,     BTN_X,    BTN_Y,      BTN_TL,    BTN_TR,
                                        BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL, BTN_THUMBR};
    // The sticks take the signed 16-bit range of XusbReport, the triggers 0 to 255, and the d-pad
    // a hat of -1 to 1 per axis. Fuzz 16 and flat 128 apply only to the sticks.
    const std::vector<Axis> axes = {
        {ABS_X, -32768, 32767, 16, 128},  {ABS_Y, -32768, 32767, 16, 128}, {ABS_RX, -32768, 32767, 16, 128},
        {ABS_RY, -32768, 32767, 16, 128}, {ABS_Z, 0, 255, 0, 0},           {ABS_RZ, 0, 255, 0, 0},
        {ABS_HAT0X, -1, 1, 0, 0},         {ABS_HAT0Y, -1, 1, 0, 0},
    };
    const int fd = MakeDevice(id, keys, axes, true, error);
    if (fd < 0) return nullptr;
    return std::make_unique<UinputXboxPad>(fd, std::move(rumble));
}

std::unique_ptr<JoystickDevice> UinputPadBackend::CreateJoystick(uint8_t number, std::span<const uint8_t> descriptor,
                                                                 std::string& error) {
    const std::string name = "vJoy Device " + std::to_string(number);
    // Identity holds only name's pointer, so name must outlive MakeDevice; the version carries the
    // joystick number.
    const Identity id{name.c_str(), BUS_USB, 0x1234, 0xBEAD, number};
    std::vector<uint16_t> keys;
    // Gives 32 buttons: BTN_TRIGGER and the 15 codes after it, then the 16 codes from
    // BTN_TRIGGER_HAPPY1 on.
    for (uint16_t i = 0; i < 16; ++i) keys.push_back(static_cast<uint16_t>(BTN_TRIGGER + i));
    for (uint16_t i = 0; i < 16; ++i) keys.push_back(static_cast<uint16_t>(BTN_TRIGGER_HAPPY1 + i));
    std::vector<Axis> axes;
    // The eight axes use the same 0 to 32767 range as JoystickPosition's axes.
    for (uint16_t code : {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ, ABS_THROTTLE, ABS_RUDDER})
        axes.push_back({code, 0, 32767, 0, 0});
    axes.push_back({ABS_HAT0X, -1, 1, 0, 0});
    axes.push_back({ABS_HAT0Y, -1, 1, 0, 0});
    const int fd = MakeDevice(id, keys, axes, false, error);
    if (fd < 0) return nullptr;
    return std::make_unique<UinputJoystick>(fd);
}

}  // namespace vantric::platform
