/*
 * Tests the camera request bounds and the hardware encoder library, loaded the way the service
 * loads it. Each library test binds the library and keeps its start and stop entry points. The
 * start callback receives only the data and its length, so every encoded unit goes into a global
 * list under a mutex. HWENCODE_SOURCE_SETTING selects the frame source: unset means no camera, and
 * synthetic gives a test pattern whose units the H.264 reader decodes. TearDown stops the stream
 * and clears the setting, so no test leaves a stream or source setting for the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "camera_request.h"
#include "libs/hwencode/binding/hwencode_binding.h"
#include "tests/libs/mediapack/h264_reader.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

std::mutex g_lock;
std::vector<std::vector<uint8_t>> g_units;

// Copies the unit's bytes into g_units under the lock.
void Collect(const uint8_t* data, uint32_t length) {
    std::lock_guard guard(g_lock);
    g_units.emplace_back(data, data + length);
}

size_t UnitCount() {
    std::lock_guard guard(g_lock);
    return g_units.size();
}

// libhwencode.so as the service loads it.
class HwencodeLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        std::optional<vantric::HwencodeBinding> bound = vantric::BindHwencode(HWENCODE_LIBRARY_DIR);
        ASSERT_TRUE(bound);
        hwencode_ = std::move(*bound);
        start_ = hwencode_.api.cameraStreamStart;
        stop_ = hwencode_.api.cameraStreamStop;
        ASSERT_NE(start_, nullptr);
        ASSERT_NE(stop_, nullptr);
        std::lock_guard guard(g_lock);
        // Emptying g_units under the lock drops units left from an earlier test before this one
        // starts.
        g_units.clear();
    }
    void TearDown() override {
        // Stops any stream a test left running, including one left by a failed assertion.
        if (stop_) stop_();
        unsetenv(HWENCODE_SOURCE_SETTING);
    }
    bool WaitForUnits(size_t count) {
        return vantric::test::WaitUntil([&] { return UnitCount() >= count; });
    }

    vantric::HwencodeBinding hwencode_;
    CameraStreamStartFn start_ = nullptr;
    CameraStreamStopFn stop_ = nullptr;
};

TEST(CameraRequestTest, BoundsAndDefaults) {
    struct Case {
        uint32_t width, height;
        uint8_t frameRate;
        bool taken;
        int wantWidth, wantHeight, wantRate;
    } cases[] = {
        {0, 0, 0, true, 640, 480, 30},         {1280, 720, 60, true, 1280, 720, 60},
        {4096, 4096, 1, true, 4096, 4096, 1},  {4097, 480, 30, false, 0, 0, 0},
        {640, 4097, 30, false, 0, 0, 0},       {640, 480, 61, false, 0, 0, 0},
        {0xFFFFFFFF, 480, 30, false, 0, 0, 0}, {321, 241, 30, true, 320, 240, 30},
        {1, 480, 30, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Device 3 passes through unchanged. Zeros take the 640x480 at 30 defaults, sizes above
        // 4096 and rates above 60 are refused, 321x241 comes down to 320x240, and a width of 1 is
        // refused.
        const auto request = hwencode::BoundCameraRequest(c.width, c.height, 3, c.frameRate);
        ASSERT_EQ(request.has_value(), c.taken) << c.width << "x" << c.height << "@" << int(c.frameRate);
        if (!request) continue;
        EXPECT_EQ(request->width, c.wantWidth);
        EXPECT_EQ(request->height, c.wantHeight);
        EXPECT_EQ(request->frameRate, c.wantRate);
        EXPECT_EQ(request->device, 3);
    }
}

TEST_F(HwencodeLibraryTest, NoSuchCameraAnswersOne) {
    unsetenv(HWENCODE_SOURCE_SETTING);
    // With no source setting the start finds no camera and delivers nothing.
    EXPECT_EQ(start_(Collect, 640, 480, 250, 30), HWENCODE_NO_CAMERA);
    EXPECT_EQ(UnitCount(), 0u);
}

TEST_F(HwencodeLibraryTest, TestPatternDecodesToTheAskedSize) {
    setenv(HWENCODE_SOURCE_SETTING, "synthetic", 1);
    ASSERT_EQ(start_(Collect, 320, 240, 0, 30), HWENCODE_STARTED);
    ASSERT_TRUE(WaitForUnits(5));
    stop_();
    mediapack_test::H264Reader reader;
    std::vector<mediapack_test::Picture> pictures;
    // The units are read under the lock once the stream has stopped.
    std::lock_guard guard(g_lock);
    for (const std::vector<uint8_t>& unit : g_units)
        for (mediapack_test::Picture& p : reader.Decode(unit.data(), static_cast<uint32_t>(unit.size())))
            pictures.push_back(std::move(p));
    // Five units need give only four pictures.
    ASSERT_GE(pictures.size(), 4u);
    for (const mediapack_test::Picture& p : pictures) {
        EXPECT_EQ(p.width, 320);
        EXPECT_EQ(p.height, 240);
    }
}

TEST_F(HwencodeLibraryTest, NoUnitAfterStopReturned) {
    setenv(HWENCODE_SOURCE_SETTING, "synthetic", 1);
    ASSERT_EQ(start_(Collect, 160, 120, 0, 60), HWENCODE_STARTED);
    ASSERT_TRUE(WaitForUnits(3));
    stop_();
    const size_t atStop = UnitCount();
    std::this_thread::sleep_for(300ms);
    // No unit arrives in the 300 ms after stop returns.
    EXPECT_EQ(UnitCount(), atStop);
    // A stopped stream can start again.
    ASSERT_EQ(start_(Collect, 160, 120, 0, 60), HWENCODE_STARTED);
    EXPECT_TRUE(WaitForUnits(atStop + 1));
}

TEST_F(HwencodeLibraryTest, RefusedStarts) {
    setenv(HWENCODE_SOURCE_SETTING, "synthetic", 1);
    EXPECT_EQ(start_(Collect, 4097, 480, 0, 30), HWENCODE_FAILED);
    EXPECT_EQ(start_(Collect, 640, 480, 0, 61), HWENCODE_FAILED);
    EXPECT_EQ(start_(nullptr, 640, 480, 0, 30), HWENCODE_FAILED);
    ASSERT_EQ(start_(Collect, 160, 120, 0, 30), HWENCODE_STARTED);
    // The 160x120 stream is still running, so a second start is refused; TearDown stops it.
    EXPECT_EQ(start_(Collect, 160, 120, 0, 30), HWENCODE_FAILED);  // one stream at a time
}

}  // namespace
