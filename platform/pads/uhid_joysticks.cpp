/*
 * Makes joysticks through the kernel's uhid interface, with one /dev/uhid descriptor per joystick.
 * Creation writes a CREATE2 event carrying the caller's HID report descriptor, each position
 * update writes one INPUT2 event, and destruction writes DESTROY before closing the descriptor.
 * Requests for Xbox 360 pads are refused with an error.
 */
#include "platform/pads/uhid_joysticks.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pads/pad_events.h"

namespace vantric::platform {
namespace {

bool WriteEvent(int fd, const uhid_event& event) {
    // Each uhid event is written whole as one fixed-size struct, and a short write counts as
    // failure.
    return ::write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

class UhidJoystick : public JoystickDevice {
public:
    UhidJoystick(int fd, uint8_t number) : fd_(fd), number_(number) {}
    ~UhidJoystick() override {
        uhid_event destroy{};
        destroy.type = UHID_DESTROY;
        WriteEvent(fd_, destroy);
        close(fd_);
    }
    bool Update(const JoystickPosition& position) override {
        // The kernel parses these bytes against the report descriptor sent at creation.
        const auto report = JoystickHidReport(number_, position);
        uhid_event input{};
        input.type = UHID_INPUT2;
        input.u.input2.size = static_cast<uint16_t>(report.size());
        memcpy(input.u.input2.data, report.data(), report.size());
        return WriteEvent(fd_, input);
    }

private:
    int fd_;
    uint8_t number_;
};

}  // namespace

// The descriptor is opened and closed at once, so the answer holds only for the moment of the
// call.
bool UhidJoystickBackend::Usable() {
    const int fd = open(kUhidPath, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::unique_ptr<XboxPadDevice> UhidJoystickBackend::CreateXboxPad(uint32_t, RumbleSink, std::string& error) {
    error = "uhid makes joysticks only";
    return nullptr;
}

std::unique_ptr<JoystickDevice> UhidJoystickBackend::CreateJoystick(uint8_t number, std::span<const uint8_t> descriptor,
                                                                    std::string& error) {
    uhid_event create{};
    // The descriptor must fit the fixed rd_data buffer of the create event, and an empty one is
    // refused as well.
    if (descriptor.empty() || descriptor.size() > sizeof create.u.create2.rd_data) {
        error = "a report descriptor of " + std::to_string(descriptor.size()) + " bytes";
        return nullptr;
    }
    const int fd = open(kUhidPath, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open /dev/uhid: ") + strerror(errno);
        return nullptr;
    }
    create.type = UHID_CREATE2;
    // Both the device name and the version carry the joystick number, so joysticks that share
    // vendor and product can still be told apart.
    snprintf(reinterpret_cast<char*>(create.u.create2.name), sizeof create.u.create2.name, "vJoy Device %u", number);
    create.u.create2.rd_size = static_cast<uint16_t>(descriptor.size());
    create.u.create2.bus = BUS_USB;
    create.u.create2.vendor = 0x1234;
    create.u.create2.product = 0xBEAD;
    create.u.create2.version = number;
    memcpy(create.u.create2.rd_data, descriptor.data(), descriptor.size());
    // No device object owns the descriptor yet, so it is closed here on failure.
    if (!WriteEvent(fd, create)) {
        error = std::string("uhid refused the joystick: ") + strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::make_unique<UhidJoystick>(fd, number);
}

}  // namespace vantric::platform
