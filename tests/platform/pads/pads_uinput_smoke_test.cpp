// The real pad devices, where this machine has them.
#include <gtest/gtest.h>

#include "platform/pads/uhid_joysticks.h"
#include "platform/pads/uinput_pads.h"

namespace vantric::platform {
namespace {

// The same descriptor bytes are handed unchanged to both back ends.
const std::vector<uint8_t> kDescriptor = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29,
                                          0x20, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x20, 0x81, 0x02, 0xC0};

// The test is skipped when the device cannot be used, so a pass on such a machine proves nothing.
TEST(PadsUinputSmokeTest, MakesAnXboxPadAndAJoystick) {
    if (!UinputPadBackend::Usable()) GTEST_SKIP() << "no usable /dev/uinput here";
    UinputPadBackend backend;
    std::string error;
    auto pad = backend.CreateXboxPad(
        0, [](PadRumble) {}, error);
    ASSERT_TRUE(pad) << error;
    XusbReport report;
    report.buttons = kXusbA;
    report.leftY = 1000;
    EXPECT_TRUE(pad->Submit(report));
    auto joystick = backend.CreateJoystick(1, kDescriptor, error);
    ASSERT_TRUE(joystick) << error;
    EXPECT_TRUE(joystick->Update(JoystickPosition{}));
}

TEST(PadsUhidSmokeTest, MakesAJoystickFromItsDescriptor) {
    // This check is independent of the uinput one, so either back end can be tested alone.
    if (!UhidJoystickBackend::Usable()) GTEST_SKIP() << "no usable /dev/uhid here";
    UhidJoystickBackend backend;
    std::string error;
    auto joystick = backend.CreateJoystick(1, kDescriptor, error);
    ASSERT_TRUE(joystick) << error;
    EXPECT_TRUE(joystick->Update(JoystickPosition{}));
}

}  // namespace
}  // namespace vantric::platform
