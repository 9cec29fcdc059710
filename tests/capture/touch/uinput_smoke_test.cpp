/*
 * Creates a real touchscreen and pen through uinput and writes one encoded batch to each. The test
 * is skipped where the uinput node cannot be opened for writing; that probe descriptor is closed
 * at once, and the devices open their own.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include "platform/uinput/uinput_device.h"

namespace vantric::platform {
namespace {

TEST(UinputSmokeTest, CreatesTouchAndPenDevices) {
    const int fd = open(kUinputPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no usable /dev/uinput here";
    close(fd);
    std::string error;
    // Axes 0..1919 by 0..1079 with 20 contact slots, the slot count MultitouchEncoder fills.
    auto touch = UinputDevice::CreateTouchscreen("Vantric test touch", {0, 1919}, {0, 1079}, 20, error);
    ASSERT_TRUE(touch) << error;
    MultitouchEncoder encoder;
    const TouchPoint down{1, TouchPhase::Down, 100, 100, 200};
    EXPECT_TRUE(touch->Write(encoder.Encode(std::span(&down, 1))));
    auto pen = UinputDevice::CreatePen("Vantric test pen", {0, 1919}, {0, 1079}, error);
    ASSERT_TRUE(pen) << error;
    PenEncoder penEncoder;
    EXPECT_TRUE(pen->Write(penEncoder.Encode(PenState{.inRange = true, .x = 10, .y = 10})));
}

}  // namespace
}  // namespace vantric::platform
