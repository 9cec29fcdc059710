/*
 * Tests VirtualWebcams with a recorded module in place of the webcam module. Pictures are encoded,
 * cut by PeerPackets into the camera decoder's queue, and the decoded NV12 pictures must reach the
 * device's Write with a matching SetFormat. Reader counts that the device reports must turn into
 * (handle, wanted) calls, and removing a camera must destroy its device once. Other tests cover a
 * missing module or decoder, how labels are cut, and opening the loopback control node.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/webcam/v4l2_loopback.h"
#include "service/core/cameras/camera_decoder_registry.h"
#include "service/core/cameras/virtual_webcams.h"
#include "tests/service/cameras/peer_packets.h"
#include "tests/service/cameras/recorded_webcams.h"
#include "tests/support/media/test_video.h"
#include "tests/support/wait_until.h"

namespace vantric::service {
namespace {

using namespace std::chrono_literals;

using test::ModuleRecord;
using test::RecordedModule;

class VirtualWebcamTest : public testing::Test {
protected:
    static constexpr uint64_t kHandle = 7101;

    // The webcams and their devices are destroyed before the decoder is removed.
    void TearDown() override {
        webcams_.reset();
        CameraDecoderRegistry::Instance().Remove(kHandle);
    }
    // The callback stores each (handle, wanted) pair under the record's lock, so Wanted and
    // WaitFor read it consistently with the device's changes.
    void MakeWebcams(bool reportsReaders) {
        record_->reportsReaders = reportsReaders;
        webcams_ = std::make_unique<VirtualWebcams>(std::make_unique<RecordedModule>(record_),
                                                    [this](uint64_t handle, bool wanted) {
                                                        std::lock_guard guard(record_->lock);
                                                        wanted_.emplace_back(handle, wanted);
                                                    });
    }
    // Makes the device, the decoder and the feeder, in the order the desktop app and the
    // peer's session do.
    void AddCamera() {
        ASSERT_TRUE(webcams_->MakeDevice(kHandle, "Phone back camera"));
        ASSERT_TRUE(CameraDecoderRegistry::Instance().Add(kHandle));
        webcams_->StartFeeding(kHandle);
    }
    // Waits until `check` holds, asked under the record's lock.
    bool WaitFor(const std::function<bool()>& check) {
        return vantric::test::WaitUntil([&] {
            std::lock_guard guard(record_->lock);
            return check();
        });
    }
    std::vector<std::pair<uint64_t, bool>> Wanted() {
        std::lock_guard guard(record_->lock);
        return wanted_;
    }

    std::shared_ptr<ModuleRecord> record_ = std::make_shared<ModuleRecord>();
    std::vector<std::pair<uint64_t, bool>> wanted_;
    std::unique_ptr<VirtualWebcams> webcams_;
};

TEST_F(VirtualWebcamTest, DecodedPicturesReachTheDeviceInItsSize) {
    MakeWebcams(true);
    AddCamera();
    // The first device made gets number 40 + 1.
    EXPECT_EQ(webcams_->DevicePath(kHandle), "/dev/video41");
    EXPECT_EQ(record_->labels, std::vector<std::string>{"Phone back camera"});

    test::PeerPackets peer(kHandle);
    peer.SendUnits(test::EncodeUnits("libx264", test::SolidPicture(320, 240, 145, 54, 34), 3));
    ASSERT_TRUE(WaitFor([&] { return !record_->pictures.empty(); }));
    peer.SendUnits(test::EncodeUnits("libx264", test::SolidPicture(176, 144, 60, 100, 150), 3));
    // Two SetFormat calls show that the device is resized when the decoded size changes from
    // 320x240 to 176x144.
    ASSERT_TRUE(WaitFor([&] { return record_->formats.size() >= 2; }));

    std::lock_guard guard(record_->lock);
    EXPECT_EQ(record_->formats[0], std::make_pair(320, 240));
    EXPECT_EQ(record_->formats[1], std::make_pair(176, 144));
    const std::vector<uint8_t>& first = record_->pictures.front();
    // NV12 at 320x240 is 76800 luma bytes plus 38400 bytes of interleaved chroma, 115200 in all.
    ASSERT_EQ(first.size(), 320u * 240 * 3 / 2);
    // This is the luma of the centre pixel, at row 120 and column 160.
    EXPECT_NEAR(first[320 * 120 + 160], 145, 2);
    EXPECT_NEAR(first[320 * 240 + 1], 34, 2);  // V of the interleaved plane
}

TEST_F(VirtualWebcamTest, PeerIsAskedToSendWhileReadersStream) {
    struct Case {
        const char* name;
        bool reportsReaders;
        // Each count is pushed alone and the test waits until it has been taken, so the feeder
        // sees every count rather than only the newest.
        std::vector<uint32_t> counts;  // reported one after another while the camera runs
        std::vector<bool> whileRunning;
    } cases[] = {
        {"module reports its readers", true, {1, 2, 0}, {true, false}},
        {"a reader that never leaves", true, {1}, {true}},
        {"nobody reads", true, {0}, {}},
        {"module does not report", false, {}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record_ = std::make_shared<ModuleRecord>();
        wanted_.clear();
        MakeWebcams(c.reportsReaders);
        AddCamera();
        for (uint32_t count : c.counts) {
            {
                std::lock_guard guard(record_->lock);
                record_->pendingReaderCounts.push_back(count);
            }
            ASSERT_TRUE(WaitFor([&] { return record_->pendingReaderCounts.empty(); }));
        }
        std::vector<std::pair<uint64_t, bool>> expected;
        for (bool wanted : c.whileRunning) expected.emplace_back(kHandle, wanted);
        // The wait ends once enough pairs have arrived, and the next line then requires an exact
        // match, so an extra pair fails the test.
        ASSERT_TRUE(WaitFor([&] { return wanted_.size() >= expected.size(); }));
        EXPECT_EQ(Wanted(), expected);

        webcams_->Remove(kHandle);
        CameraDecoderRegistry::Instance().Remove(kHandle);
        // Only a camera whose last state was wanted gets one final (handle, false) on removal.
        if (!expected.empty() && expected.back().second) expected.emplace_back(kHandle, false);
        EXPECT_EQ(Wanted(), expected) << "a removed camera is stopped once";
        EXPECT_EQ(record_->removed, 1);
        EXPECT_EQ(webcams_->DevicePath(kHandle), std::nullopt);
    }
}

TEST_F(VirtualWebcamTest, ADeviceWithoutItsDecoderIsRemoved) {
    MakeWebcams(true);
    ASSERT_TRUE(webcams_->MakeDevice(kHandle, "Phone"));
    // Feeding a device that has no decoder removes it, with no wanted call.
    webcams_->StartFeeding(kHandle);  // no decoder, no section
    EXPECT_EQ(webcams_->DevicePath(kHandle), std::nullopt);
    EXPECT_EQ(record_->removed, 1);
    EXPECT_TRUE(Wanted().empty());
}

TEST(VirtualWebcamsTest, WithoutTheModuleNoDeviceIsMade) {
    // Without a module nothing is ever read, so any call to this callback fails the test.
    VirtualWebcams webcams(nullptr, [](uint64_t, bool) { FAIL() << "nothing to read"; });
    EXPECT_FALSE(webcams.MakeDevice(7102, "Phone"));
    webcams.StartFeeding(7102);
    EXPECT_EQ(webcams.DevicePath(7102), std::nullopt);
    // Remove on a handle that has no device must return without effect.
    webcams.Remove(7102);
}

TEST(VirtualWebcamsTest, LabelsAreCutBetweenCharacters) {
    struct Case {
        std::string name;
        std::string label;
    } cases[] = {
        {"Phone", "Phone"},
        {std::string(31, 'a'), std::string(31, 'a')},
        {std::string(40, 'a'), std::string(31, 'a')},
        {std::string(30, 'a') + "\xC3\xA9", std::string(30, 'a')},            // é would end at byte 32
        {std::string(29, 'a') + "\xE2\x82\xAC" + "b", std::string(29, 'a')},  // € split
        {std::string(28, 'a') + "\xE2\x82\xAC" + "b", std::string(28, 'a') + "\xE2\x82\xAC"},
    };
    // The label is cut to at most 31 bytes without splitting a character. 29 'a' plus the 3-byte
    // euro sign would be 32 bytes, so the sign is dropped; with 28 'a' it ends at byte 31 and
    // stays.
    for (const Case& c : cases) EXPECT_EQ(CutUtf8(c.name, 31), c.label) << c.name;
}

TEST(V4l2LoopbackTest, OpensOnlyWhereTheControlNodeIs) {
    // Opening must succeed exactly when the control node can be read and written.
    const bool present = access(platform::kV4l2LoopbackControl, R_OK | W_OK) == 0;
    EXPECT_EQ(platform::OpenV4l2Loopback() != nullptr, present);
}

}  // namespace
}  // namespace vantric::service
