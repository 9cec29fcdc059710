/*
 * Runs PcCameraStream against the counting library, whose replies and units are set through
 * environment variables and whose every load, start, stop and unload is appended to a record file.
 * Each test starts a stream for a peer, checks the reply, the owner and the callbacks that the
 * recording peer channel holds, and then reads the record to check the exact order of library
 * calls. Stopping is checked by seeing that the peer's message count no longer grows.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "service/core/cameras/pc_camera_stream.h"
#include "tests/support/child_process.h"
#include "tests/support/peer/recording_peer_channel.h"

namespace vantric::service {
namespace {

using namespace std::chrono_literals;

// Units from the library are expected to reach the peer as messages of this type.
constexpr auto kCameraFrame = static_cast<uint8_t>(HostToPeerMsg::CameraFrame);

class PcCameraStreamTest : public testing::Test {
protected:
    // Each test gets its own record file in a fresh temporary folder. Clearing the result and the
    // units makes the library answer 0 and send its default 100-byte units unless a test sets
    // them.
    void SetUp() override {
        record_ = folder_.path() + "/calls";
        setenv("COUNTING_HWENCODE_RECORD", record_.c_str(), 1);
        unsetenv("COUNTING_HWENCODE_RESULT");
        unsetenv("COUNTING_HWENCODE_UNITS");
    }
    // The default folder holds the counting library. Other folders test a missing library or one
    // built without CameraStreamStart.
    std::unique_ptr<PcCameraStream> MakeStream(const std::string& folder = COUNTING_HWENCODE_DIR) {
        return std::make_unique<PcCameraStream>(PcCameraContext{&link_, folder});
    }
    // A record file that does not exist yields no lines, which is how the "no library" case
    // expects an empty list.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    test::TempDir folder_;
    std::string record_;
    test::RecordingPeerChannel link_;
};

TEST_F(PcCameraStreamTest, UnitsReachTheOwnerWholeUntilItStops) {
    // The library cycles through these sizes, so unit n has the size at index n % 3.
    setenv("COUNTING_HWENCODE_UNITS", "100,16381,40000", 1);
    auto stream = MakeStream();
    // The request {1, 30, 640, 480} is recorded as "start 640 480 1 30", so the stream passes the
    // width and height first, then 1 and 30.
    EXPECT_EQ(stream->Start(5, {1, 30, 640, 480}), CameraReply::PcCameraStarted);
    EXPECT_EQ(stream->Owner(), 5u);
    EXPECT_EQ(link_.CallbackCount(5), 1u);
    const std::vector<std::vector<uint8_t>> units = link_.WaitForUnits(kCameraFrame, 6);
    ASSERT_GE(units.size(), 6u);
    const size_t sizes[] = {100, 16381, 40000};
    for (size_t n = 0; n < 6; ++n) {
        ASSERT_EQ(units[n].size(), sizes[n % 3]) << n;
        // Byte i of unit n is (n + i) mod 256; for example, byte 300 of unit 1 is 301 mod 256 =
        // 45. Matching every byte shows that each unit arrives whole, in order, and starting from
        // unit 0.
        for (size_t i = 0; i < units[n].size(); ++i) ASSERT_EQ(units[n][i], static_cast<uint8_t>(n + i)) << n;
    }

    EXPECT_TRUE(stream->StopOfPeer(5));
    const size_t atStop = link_.MessagesOf(5).size();
    // If the message count stays the same for 200 ms after the stop, the library thread has
    // stopped sending.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(link_.MessagesOf(5).size(), atStop);
    EXPECT_EQ(stream->Owner(), 0u);
    EXPECT_EQ(link_.CallbackCount(5), 0u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"load", "start 640 480 1 30", "stop", "unload"}));
}

TEST_F(PcCameraStreamTest, FailedStartsLeaveNoStreamAndUnloadTheLibrary) {
    test::TempDir empty;
    struct Case {
        const char* name;
        std::string folder;
        const char* result;
        CameraReply answer;
        std::vector<std::string> calls;
    } cases[] = {
        {"no camera",
         COUNTING_HWENCODE_DIR,
         "1",
         CameraReply::PcCameraRefused,
         {"load", "start 0 0 0 0", "stop", "unload"}},
        {"failure",
         COUNTING_HWENCODE_DIR,
         "2",
         CameraReply::PcCameraFailed,
         {"load", "start 0 0 0 0", "stop", "unload"}},
        {"no library", empty.path(), nullptr, CameraReply::PcCameraFailed, {}},
        {"no start export",
         LACKING_START_HWENCODE_DIR,
         nullptr,
         CameraReply::PcCameraFailed,
         {"load", "stop", "unload"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is deleted before each case, so Calls shows only that case's calls.
        std::remove(record_.c_str());
        if (c.result) {
            setenv("COUNTING_HWENCODE_RESULT", c.result, 1);
        } else {
            unsetenv("COUNTING_HWENCODE_RESULT");
        }
        auto stream = MakeStream(c.folder);
        EXPECT_EQ(stream->Start(9, {}), c.answer);
        EXPECT_EQ(stream->Owner(), 0u);
        EXPECT_EQ(link_.CallbackCount(9), 0u);
        // When the library refuses or fails, the stream still calls stop before unloading. A
        // library without the start export is loaded, stopped and unloaded without a start. An
        // empty folder loads nothing, so nothing is recorded.
        EXPECT_EQ(Calls(), c.calls);

        // A later start loads the library again.
        std::remove(record_.c_str());
        unsetenv("COUNTING_HWENCODE_RESULT");
        // After every failed case, a fresh stream must load the library again and start normally.
        // This shows that the failure left nothing loaded or owned.
        auto working = MakeStream();
        // A request given as {} reaches the library as all zeros, so the record reads "start 0 0 0
        // 0".
        EXPECT_EQ(working->Start(9, {}), CameraReply::PcCameraStarted);
        EXPECT_TRUE(working->StopOfPeer(9));
        EXPECT_EQ(Calls(), (std::vector<std::string>{"load", "start 0 0 0 0", "stop", "unload"}));
    }
}

TEST_F(PcCameraStreamTest, OnlyTheOwnerOrItsLossStopsTheStream) {
    struct Case {
        const char* name;
        bool lose;  // the owner's connection is lost instead of a stop request
    } cases[] = {{"stop request", false}, {"peer lost", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = MakeStream();
        ASSERT_EQ(stream->Start(1, {}), CameraReply::PcCameraStarted);
        // While peer 1 owns the stream, peer 2 gets Busy, and peer 2's stop request or lost
        // connection leaves peer 1 as the owner.
        EXPECT_EQ(stream->Start(2, {}), CameraReply::PcCameraBusy);
        EXPECT_FALSE(stream->StopOfPeer(2));
        EXPECT_EQ(stream->Owner(), 1u);
        link_.LosePeer(2);
        // Waiting for one more message to peer 1 shows that units keep flowing after peer 2 is
        // lost.
        EXPECT_TRUE(link_.WaitForMessagesOf(1, link_.MessagesOf(1).size() + 1));  // the stream goes on

        if (c.lose) {
            link_.LosePeer(1);
        } else {
            EXPECT_TRUE(stream->StopOfPeer(1));
        }
        EXPECT_EQ(stream->Owner(), 0u);
        const size_t atStop = link_.MessagesOf(1).size();
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(link_.MessagesOf(1).size(), atStop);
        EXPECT_EQ(link_.CallbackCount(1), 0u);
        // A second stop finds no owner and returns false.
        EXPECT_FALSE(stream->StopOfPeer(1));
    }
}

}  // namespace
}  // namespace vantric::service
