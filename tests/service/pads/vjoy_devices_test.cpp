// vJoy descriptors in the store, the driver tool's verbs and the joysticks made from the
// stored keys (recording back end).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/byte_io.h"
#include "platform/pads/recording_pads.h"
#include "platform/store/key.h"
#include "service/core/pads/vjoy_descriptor.h"
#include "service/core/pads/vjoy_devices.h"
#include "tests/support/child_process.h"

namespace vantric::service {
namespace {

// The descriptor of device 1 with all axes, byte for byte.
const std::vector<uint8_t> kDevice1Descriptor = {
    0x05, 0x01, 0x15, 0x00, 0x09, 0x04, 0xA1, 0x01, 0x05, 0x01, 0x85, 0x01, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF,
    0x7F, 0x75, 0x20, 0x95, 0x01, 0xA1, 0x00, 0x09, 0x30, 0x81, 0x02, 0x09, 0x31, 0x81, 0x02, 0x09, 0x32, 0x81,
    0x02, 0x09, 0x33, 0x81, 0x02, 0x09, 0x34, 0x81, 0x02, 0x09, 0x35, 0x81, 0x02, 0x09, 0x36, 0x81, 0x02, 0x09,
    0x37, 0x81, 0x02, 0xC0, 0x15, 0x00, 0x25, 0x03, 0x35, 0x00, 0x46, 0x0E, 0x01, 0x65, 0x14, 0x75, 0x04, 0x95,
    0x01, 0x09, 0x39, 0x81, 0x02, 0x95, 0x1F, 0x81, 0x01, 0x05, 0x09, 0x15, 0x00, 0x25, 0x01, 0x55, 0x00, 0x65,
    0x00, 0x19, 0x01, 0x29, 0x20, 0x75, 0x01, 0x95, 0x20, 0x81, 0x02, 0x75, 0x60, 0x95, 0x01, 0x81, 0x01, 0xC0,
};

// Builds a vJoy pad report: index, second byte, hat code, buttons as 32-bit little-endian, then
// the eight axes as 16-bit little-endian, 23 bytes in all. The cast keeps the bits, so -32768 is
// written as 0x8000.
std::vector<uint8_t> VJoyReport(uint8_t index, uint8_t second, uint8_t hat, uint32_t buttons,
                                std::array<int16_t, 8> axes) {
    std::vector<uint8_t> r;
    ByteWriter w(r);
    w.U8(index);
    w.U8(second);
    w.U8(hat);
    w.U32Le(buttons);
    for (int16_t a : axes) w.U16Le(static_cast<uint16_t>(a));
    return r;
}

class VJoyDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(platform::Store::Open(dir_.path() + "/registry.db", store_), 0);
        tool_ = dir_.path() + "/drvcheck64";
        // The tool is a shell script that appends its arguments to tool.log, one call per line.
        std::ofstream(tool_) << "#!/bin/sh\necho \"$@\" >> " << dir_.path() << "/tool.log\n";
        chmod(tool_.c_str(), 0755);
    }

    std::string ToolLog() {
        std::ifstream in(dir_.path() + "/tool.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Device keys sit under kVJoyParametersKeyPath joined by a backslash and are named with two
    // digits, such as Device01. A result of 0 from OpenExisting means the key is there.
    bool DeviceKeyExists(const char* name) {
        platform::Key key;
        return platform::Key::OpenExisting(store_, platform::RegistryRoot::LocalMachine,
                                           std::string(kVJoyParametersKeyPath) + "\\" + name, key) == 0;
    }

    test::TempDir dir_;
    platform::Store store_;
    std::string tool_;
    std::shared_ptr<platform::RecordingPadBackend> recording_ = std::make_shared<platform::RecordingPadBackend>();
};

TEST(VJoyDescriptorTest, MatchesTheFixtureAndCarriesTheReportId) {
    EXPECT_EQ(BuildVJoyReportDescriptor(kAllVJoyAxes, 1), kDevice1Descriptor);
    // Byte 11 carries the report id: 1 in the fixture and 7 here, while the length stays 108
    // bytes.
    const std::vector<uint8_t> seventh = BuildVJoyReportDescriptor(kAllVJoyAxes, 7);
    ASSERT_EQ(seventh.size(), 108u);
    EXPECT_EQ(seventh[11], 7);
}

TEST(VJoyReportTest, AxisScalingAndHatCodes) {
    const struct {
        int16_t in;
        int32_t out;
    } axes[] = {{-32768, 0}, {0, 16383}, {32767, 32767}, {-1, 16383}, {16384, 24575}};
    // The two ends of the int16 range map to 0 and 32767, and both 0 and -1 give 16383, so no
    // output is negative.
    for (const auto& a : axes) EXPECT_EQ(ScaleVJoyAxis(a.in), a.out) << a.in;
    const struct {
        uint8_t code;
        uint8_t hat;
    } hats[] = {{0x01, 0}, {0x41, 1}, {0x81, 2}, {0xC1, 3}, {0x00, 15}, {0x02, 15}, {0xFF, 15}};
    // In these cases, codes 0x01, 0x41, 0x81 and 0xC1 give directions 0 to 3, and every other
    // listed code gives 15.
    for (const auto& h : hats) EXPECT_EQ(VJoyHat(h.code), h.hat) << int(h.code);
}

TEST_F(VJoyDevicesTest, ConfiguringStoresDescriptorsRunsTheToolAndMakesTheDevices) {
    VJoyDevices vjoy(store_, recording_, tool_);
    // Each device gets a stored key and a joystick whose report id is its own number.
    EXPECT_EQ(vjoy.ConfigureVJoyDevices(2), 0);
    EXPECT_EQ(vjoy.DeviceCount(), 2);
    EXPECT_TRUE(DeviceKeyExists("Device01"));
    EXPECT_TRUE(DeviceKeyExists("Device02"));
    EXPECT_FALSE(DeviceKeyExists("Device03"));
    EXPECT_EQ(recording_->Joysticks(), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(recording_->JoystickDescriptor(1), kDevice1Descriptor);
    EXPECT_EQ(recording_->JoystickDescriptor(2)[11], 2);

    platform::Key device;
    ASSERT_EQ(platform::Key::OpenExisting(store_, platform::RegistryRoot::LocalMachine,
                                          std::string(kVJoyParametersKeyPath) + "\\Device02", device),
              0);
    // Value 0 of the key is the descriptor, and value 1 is its size as a little-endian DWORD, 108.
    platform::RegValue descriptor, size;
    ASSERT_EQ(device.EnumValue(0, descriptor), 0);
    ASSERT_EQ(device.EnumValue(1, size), 0);
    EXPECT_EQ(descriptor.name, "HidReportDesctiptor");
    EXPECT_EQ(descriptor.type, platform::REG_BINARY);
    EXPECT_EQ(size.name, "HidReportDesctiptorSize");
    EXPECT_EQ(size.type, platform::REG_DWORD);
    EXPECT_EQ(size.data, (std::vector<uint8_t>{108, 0, 0, 0}));

    // A count of 0 deletes the keys and the joysticks, and runs the tool with -disable after the
    // earlier -refresh.
    EXPECT_EQ(vjoy.ConfigureVJoyDevices(0), 0);
    EXPECT_EQ(vjoy.DeviceCount(), 0);
    EXPECT_FALSE(DeviceKeyExists("Device01"));
    EXPECT_TRUE(recording_->Joysticks().empty());
    EXPECT_EQ(ToolLog(), "-refresh\n-disable\n");
}

// Asking again for the count there runs no tool: only a change of the count does.
TEST_F(VJoyDevicesTest, TheToolRunsOnlyWhenTheCountChanges) {
    VJoyDevices vjoy(store_, recording_, tool_);
    // Only 1, 2 and 0 change the count. Going up runs -refresh, dropping to 0 runs -disable, and
    // each repeat runs nothing.
    for (int count : {1, 1, 1, 2, 2, 0, 0}) EXPECT_EQ(vjoy.ConfigureVJoyDevices(count), 0) << count;
    EXPECT_EQ(ToolLog(), "-refresh\n-refresh\n-disable\n");
    EXPECT_EQ(vjoy.DeviceCount(), 0);
}

TEST_F(VJoyDevicesTest, AMissingToolStillLeavesTheStoredDevices) {
    // The path does not exist, yet configuring still returns 0 and the device is stored.
    VJoyDevices vjoy(store_, recording_, dir_.path() + "/absent/drvcheck64");
    EXPECT_EQ(vjoy.ConfigureVJoyDevices(1), 0);
    EXPECT_EQ(vjoy.DeviceCount(), 1);
}

TEST_F(VJoyDevicesTest, CountsAboveSixteenAreCut) {
    VJoyDevices vjoy(store_, recording_, tool_);
    // 256 is cut to 16: Device17 is never made, and joystick 16 carries report id 16.
    EXPECT_EQ(vjoy.ConfigureVJoyDevices(256), 0);
    EXPECT_EQ(vjoy.DeviceCount(), 16);
    EXPECT_FALSE(DeviceKeyExists("Device17"));
    EXPECT_EQ(recording_->JoystickDescriptor(16)[11], 16);
}

TEST_F(VJoyDevicesTest, WithoutABackEndTheListStaysEmpty) {
    // With no back end, configuring still returns 0, RefreshVJoyDeviceList returns 1, and a report
    // is refused with -1.
    VJoyDevices vjoy(store_, nullptr, tool_);
    EXPECT_EQ(vjoy.ConfigureVJoyDevices(2), 0);
    EXPECT_EQ(vjoy.RefreshVJoyDeviceList(), 1);
    EXPECT_EQ(vjoy.SendVJoyPadReport(VJoyReport(0, 0, 1, 0, {})), -1);
}

TEST_F(VJoyDevicesTest, ReportsBecomePositions) {
    VJoyDevices vjoy(store_, recording_, tool_);
    ASSERT_EQ(vjoy.ConfigureVJoyDevices(2), 0);
    const std::array<int16_t, 8> axes = {-32768, 32767, 0, -32768, 32767, 0, -32768, 32767};
    // Index 1 drives joystick 2, so indexes count from 0; index 2 has no device among two and gets
    // -1.
    EXPECT_EQ(vjoy.SendVJoyPadReport(VJoyReport(1, 0, 0x41, 0x80000001, axes)), 0);
    EXPECT_EQ(vjoy.SendVJoyPadReport(VJoyReport(2, 0, 0x41, 0, axes)), -1);
    EXPECT_EQ(vjoy.SendVJoyPadReport(VJoyReport(1, 1, 0x41, 0, axes)), 0);  // dropped
    std::vector<uint8_t> shortReport = VJoyReport(1, 0, 0x41, 0, axes);
    shortReport.pop_back();
    EXPECT_EQ(vjoy.SendVJoyPadReport(shortReport), 0);  // dropped
    // Only the first report became a position. The reports with a non-zero second byte or one byte
    // short returned 0 but left none.
    const auto positions = recording_->JoystickPositions(2);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_TRUE(recording_->JoystickPositions(1).empty());
    // Hat code 0x41 becomes direction 1.
    EXPECT_EQ(positions[0].hat, 1);
    EXPECT_EQ(positions[0].buttons, 0x80000001u);
    // Report order X, Y, Rx, Ry, Z, Rz, slider, dial; position order X, Y, Z, Rx, Ry, Rz, ...
    EXPECT_EQ(positions[0].axes, (std::array<int32_t, 8>{0, 32767, 32767, 16383, 0, 16383, 0, 32767}));
}

}  // namespace
}  // namespace vantric::service
