/*
 * Tests the service's screen source against a fake capture helper and child processes that write
 * into the shared encoding and cursor buffers. Each test installs a context whose sink records
 * every message sent to the peer, and starts a stream for a peer under ScreenLock. It waits until
 * the helper has received StartCapture and then runs a writer role. Finally it checks the video
 * units and cursor records the sink got. Other roles play a writer that dies holding the lock, one
 * that claims an oversized length, and an encoder that cannot start.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/byte_io.h"
#include "common/peer/host_replies.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "common/screen/screen_layout.h"
#include "common/screen/shared_buffer.h"
#include "platform/sync/section.h"
#include "service/core/screen/screen_stream.h"
#include "tests/service/screen/screen_test_support.h"
#include "tests/support/child_process.h"

namespace vantric::test {
namespace {

using service::kPrefixCursor;
using service::kPrefixCursorLegacy;
using service::kPrefixVideo;

// The sizes straddle the boundary where PacketCount goes from one packet to two (16380 versus
// 16381), and one unit is 3 MiB, which needs 193 packets.
const std::vector<size_t> kUnitSizes = {10, 16380, 16381, 100000, 3 * 1024 * 1024, 5};
// The tests expect only the 12- and 40-byte records (indices 1 and 3) to reach the peer. The
// 5-byte and empty records are taken out.
const std::vector<size_t> kCursorSizes = {5, 12, 0, 40};

// Byte i is (i × 31 + index) mod 256, so units of equal size but different index still differ. For
// example, unit 2 has 95 at byte 3.
std::vector<uint8_t> PatternUnit(size_t size, size_t index) {
    std::vector<uint8_t> unit(size);
    for (size_t i = 0; i < size; ++i) unit[i] = static_cast<uint8_t>(i * 31 + index);
    return unit;
}

// All cursor records are written before the units. The role returns 2 if either buffer cannot be
// opened, and 3 if any write does not report Written. `stop` stays false throughout.
VANTRIC_CHILD_ROLE(screen_writer) {
    auto encoding = screen::SharedBuffer::Open(screen::EncodingBufferNames());
    auto cursor = screen::SharedBuffer::Open(screen::CursorBufferNames());
    if (!encoding || !cursor) return 2;
    std::atomic<bool> stop{false};
    for (size_t i = 0; i < kCursorSizes.size(); ++i) {
        if (cursor->Write(PatternUnit(kCursorSizes[i], i), stop) != screen::WriteResult::Written) return 3;
    }
    for (size_t i = 0; i < kUnitSizes.size(); ++i) {
        if (encoding->Write(PatternUnit(kUnitSizes[i], i), stop) != screen::WriteResult::Written) return 3;
    }
    return 0;
}

// The helper's encoder refused to start: an empty unit says no video will come.
VANTRIC_CHILD_ROLE(screen_writer_cannot_encode) {
    auto encoding = screen::SharedBuffer::Open(screen::EncodingBufferNames());
    if (!encoding) return 2;
    std::atomic<bool> stop{false};
    // An empty vector is written as a unit of its own. The role exits 0 only if that write reports
    // Written.
    return encoding->Write({}, stop) == screen::WriteResult::Written ? 0 : 3;
}

// Takes the encoding lock with data half-written, signals, and dies holding it.
VANTRIC_CHILD_ROLE(screen_writer_dies) {
    auto mutex = platform::NamedMutex::OpenExisting(screen::kEncodingMutexName);
    auto event = platform::NamedEvent::OpenExisting(screen::kEncodingEventName);
    auto section = platform::Section::Open(screen::kEncodingSectionName);
    if (!mutex || !event || !section) return 2;
    // Takes the lock directly, without SharedBuffer, so the raise below ends the process while it
    // still owns the mutex.
    mutex->Lock(platform::kWaitForever);
    section->data()[0] = 0;
    event->Set();
    // The test expects the exit status 128 + SIGKILL, so the return after this line is never
    // reached.
    raise(SIGKILL);
    return 0;
}

// Claims more bytes than the section holds.
VANTRIC_CHILD_ROLE(screen_writer_lies) {
    auto mutex = platform::NamedMutex::OpenExisting(screen::kEncodingMutexName);
    auto event = platform::NamedEvent::OpenExisting(screen::kEncodingEventName);
    auto section = platform::Section::Open(screen::kEncodingSectionName);
    if (!mutex || !event || !section) return 2;
    mutex->Lock(platform::kWaitForever);
    // Writes 0xFFFFFFF0 little-endian into bytes 1 to 4, which the test names a length beyond the
    // section. The lock is released normally afterwards, so the next writer can proceed.
    ByteWriter(section->data() + 1, 4).U32Le(0xFFFFFFF0u);
    section->data()[0] = 0;
    event->Set();
    mutex->Unlock();
    return 0;
}

// Ceiling division by 16379 for units of 16381 bytes or more. For example, 16381 gives 2, 100000
// gives 7 and 3145728 gives 193, so all six units expect 205 packets.
size_t PacketCount(size_t unit) { return unit < 16381 ? 1 : (unit + 16378) / 16379; }

class ScreenSourceTest : public testing::Test {
protected:
    // Each test starts from a fresh context. The input start and stop callbacks only count their
    // calls, so tests can check that a stream started and stopped its input exactly once.
    void SetUp() override {
        service::ScreenContext context;
        context.endpoint = &endpoint_;
        context.sink = &sink_;
        context.startInputStream = [this] { ++inputStarts_; };
        context.stopInputStream = [this] { ++inputStops_; };
        service::SetScreenContext(context);
    }
    void TearDown() override {
        std::lock_guard lock(service::ScreenLock());
        // Runs under ScreenLock like every other call into the screen source, so a stream left
        // running by a failed test is still torn down.
        service::StopScreenSource(false, false);
    }

    void StartStream(const screen::CaptureOptions& options, uint64_t peer) {
        std::lock_guard lock(service::ScreenLock());
        // Any stream must be created before StartScreenStreaming is called for the same peer,
        // which is expected to return 1.
        ASSERT_NE(service::CreateScreenSource(options, peer), nullptr);
        EXPECT_EQ(service::StartScreenStreaming(peer), 1);
    }
    // Waits until every packet of the screen writer's units was sent.
    bool WaitForEveryUnitsPackets() {
        size_t expected = 0;
        for (size_t size : kUnitSizes) expected += PacketCount(size);
        // Counts packets, not units, because the sink records each video packet as its own
        // message.
        return sink_.WaitForMessages(kPrefixVideo, expected, std::chrono::seconds(20));
    }
    bool WaitForOp(CaptureOp op) { return helper_.WaitFor(op, std::chrono::seconds(20)).has_value(); }

    FakeCaptureHelper helper_;
    PipeEndpoint endpoint_{kServicePipe, kCaptureServerPipe, PipeVariant::Service};
    RecordingSink sink_;
    std::atomic<int> inputStarts_{0};
    std::atomic<int> inputStops_{0};
};

TEST_F(ScreenSourceTest, WorkWithoutAStreamRunsUnderTheScreenLockAndNotWhileAStreamExists) {
    struct Case {
        bool streamExists;
        bool runs;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streamExists ? "a stream exists" : "no stream");
        if (c.streamExists) {
            std::lock_guard lock(service::ScreenLock());
            ASSERT_NE(service::CreateScreenSource(screen::CaptureOptions{}, 7), nullptr);
        }
        bool ran = false;
        bool lockHeld = false;
        service::RunWithoutScreenStream([&] {
            ran = true;
            // Another thread cannot take the lock while the work runs.
            lockHeld = !std::async(std::launch::async, [] {
                            if (!service::ScreenLock().try_lock()) return false;
                            service::ScreenLock().unlock();
                            return true;
                        }).get();
        });
        EXPECT_EQ(ran, c.runs);
        EXPECT_EQ(lockHeld, c.runs);
    }
}

TEST_F(ScreenSourceTest, ForwardsEveryUnitAndCursorRecordInOrderThenStopsInOrder) {
    // Each Send sleeps 1 ms before recording, so the 3 MiB unit's 193 packets hold the reader long
    // enough that the writer must wait on the shared buffer.
    sink_.sendDelayMs = 1;  // a slow peer: the writer has to wait for the reader
    screen::CaptureOptions options;
    options.StandardCursorIds = 1;
    options.FrameRate = 10;
    StartStream(options, 7);
    ASSERT_TRUE(WaitForOp(CaptureOp::StartCapture));
    EXPECT_EQ(inputStarts_, 1);

    ChildProcess writer("screen_writer");
    EXPECT_EQ(writer.Wait(), 0);
    ASSERT_TRUE(WaitForEveryUnitsPackets());
    ASSERT_TRUE(sink_.WaitForMessages(kPrefixCursor, 2, std::chrono::seconds(5)));

    const auto units = sink_.Units(kPrefixVideo);
    ASSERT_EQ(units.size(), kUnitSizes.size());
    for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i], PatternUnit(kUnitSizes[i], i)) << i;
    const auto cursor = sink_.Units(kPrefixCursor);
    ASSERT_EQ(cursor.size(), 2u);  // records shorter than 12 bytes are taken out, not sent
    EXPECT_EQ(cursor[0], PatternUnit(12, 1));
    EXPECT_EQ(cursor[1], PatternUnit(40, 3));
    EXPECT_TRUE(sink_.Messages(kPrefixCursorLegacy).empty());
    EXPECT_EQ(sink_.Peers(), std::vector<uint64_t>{7});
    // CurrentCaptureOptions fills this buffer with the serialised options.
    uint8_t bytes[80];
    EXPECT_TRUE(service::CurrentCaptureOptions(bytes));
    // Expects 30 back even though 10 was requested.
    EXPECT_EQ(screen::ParseCaptureOptions(bytes)->FrameRate, 30);
    {
        std::lock_guard lock(service::ScreenLock());
        // The helper's StopCapture reply records whether the encoding section still existed. The
        // checks below then require both sections to be gone once StopScreenSource returns.
        service::StopScreenSource(true, true);
    }
    EXPECT_FALSE(service::CurrentCaptureOptions(bytes));
    EXPECT_EQ(helper_.Types().back(), static_cast<uint16_t>(CaptureOp::StopCapture));
    EXPECT_TRUE(helper_.sectionsAtStop) << "the sections were closed before the helper acknowledged";
    EXPECT_FALSE(platform::Section::Open(screen::kEncodingSectionName));
    EXPECT_FALSE(platform::Section::Open(screen::kCursorSectionName));
    EXPECT_EQ(inputStops_, 1);
    EXPECT_EQ(sink_.Watched(), std::vector<uint64_t>{7});
    EXPECT_EQ(sink_.Unwatched(), std::vector<uint64_t>{7});
}

TEST_F(ScreenSourceTest, AWriterThatDiesHoldingTheLockDoesNotHangTheReader) {
    StartStream({}, 3);
    ASSERT_TRUE(WaitForOp(CaptureOp::StartCapture));
    ChildProcess dying("screen_writer_dies");
    // The dead writer still owns the mutex. The following writer must still get all its units
    // through, so the reader cannot have stayed blocked on that lock.
    EXPECT_EQ(dying.Wait(), 128 + SIGKILL);
    ChildProcess writer("screen_writer");
    EXPECT_EQ(writer.Wait(), 0);
    ASSERT_TRUE(WaitForEveryUnitsPackets());
    EXPECT_EQ(sink_.Units(kPrefixVideo).size(), kUnitSizes.size());
}

TEST_F(ScreenSourceTest, ALengthBeyondTheSectionIsDroppedUnread) {
    StartStream({}, 3);
    ASSERT_TRUE(WaitForOp(CaptureOp::StartCapture));
    ChildProcess liar("screen_writer_lies");
    EXPECT_EQ(liar.Wait(), 0);
    ChildProcess writer("screen_writer");
    EXPECT_EQ(writer.Wait(), 0);
    ASSERT_TRUE(WaitForEveryUnitsPackets());
    const auto units = sink_.Units(kPrefixVideo);
    ASSERT_EQ(units.size(), kUnitSizes.size());
    // The first real unit arrives intact, so the claimed length was neither read nor carried into
    // the next unit.
    EXPECT_EQ(units[0], PatternUnit(kUnitSizes[0], 0));
}

TEST_F(ScreenSourceTest, AFailedVideoSendLosesThatUnitOnly) {
    // The sink fails exactly one video send: the first packet of the first, 10-byte unit. The
    // expected count below therefore skips index 0.
    sink_.failVideoSends = 1;
    StartStream({}, 3);
    ASSERT_TRUE(WaitForOp(CaptureOp::StartCapture));
    ChildProcess writer("screen_writer");
    EXPECT_EQ(writer.Wait(), 0);
    size_t expected = 0;
    for (size_t i = 1; i < kUnitSizes.size(); ++i) expected += PacketCount(kUnitSizes[i]);
    ASSERT_TRUE(sink_.WaitForMessages(kPrefixVideo, expected, std::chrono::seconds(20)));
    const auto units = sink_.Units(kPrefixVideo);
    ASSERT_EQ(units.size(), kUnitSizes.size() - 1);
    for (size_t i = 1; i < kUnitSizes.size(); ++i) EXPECT_EQ(units[i - 1], PatternUnit(kUnitSizes[i], i)) << i;
}

// The first unit waits in the section, the writer behind it, and the reader waits on the
// channel, which wakes it as it sends, not on a clock of its own.
TEST_F(ScreenSourceTest, AFullPeerChannelHoldsTheUnitInTheSectionUntilItDrains) {
    // The sink reports 1 MiB buffered, above what the reader lets wait, so the first unit stays in
    // the section while the writer blocks behind it.
    sink_.buffered = 1024 * 1024;
    StartStream({}, 3);
    ASSERT_TRUE(WaitForOp(CaptureOp::StartCapture));
    ChildProcess writer("screen_writer");
    EXPECT_TRUE(sink_.WaitForDrainWaiter(std::chrono::seconds(10)));
    EXPECT_TRUE(sink_.Messages(kPrefixVideo).empty());
    // Clearing the buffered amount lets the waiting reader continue. The writer can only exit once
    // every unit was taken.
    sink_.buffered = 0;
    EXPECT_EQ(writer.Wait(), 0);
    ASSERT_TRUE(WaitForEveryUnitsPackets());
    EXPECT_EQ(sink_.Units(kPrefixVideo).size(), kUnitSizes.size());
}

TEST_F(ScreenSourceTest, AnEmptyUnitTellsThePeerTheStreamStopped) {
    StartStream({}, 3);
    ASSERT_TRUE(WaitForOp(CaptureOp::StartCapture));
    ChildProcess writer("screen_writer_cannot_encode");
    EXPECT_EQ(writer.Wait(), 0);
    ASSERT_TRUE(sink_.WaitForMessages(static_cast<uint8_t>(HostToPeerMsg::ScreenReply), 1, std::chrono::seconds(5)));
    EXPECT_EQ(sink_.Messages(static_cast<uint8_t>(HostToPeerMsg::ScreenReply)).front(),
              BuildScreenReply(ScreenReply::Stopped));
    EXPECT_TRUE(sink_.Messages(kPrefixVideo).empty());
}

TEST_F(ScreenSourceTest, PeerLossStopsTheStreamAndItsInput) {
    // Peer 9 has no stream yet, so the helper must receive no operation at all.
    service::OnScreenPeerLost(9);  // no stream: nothing happens
    EXPECT_TRUE(helper_.Types().empty());
    StartStream({}, 9);
    ASSERT_TRUE(WaitForOp(CaptureOp::StartCapture));
    service::OnScreenPeerLost(9);
    EXPECT_EQ(helper_.Types().back(), static_cast<uint16_t>(CaptureOp::StopCapture));
    EXPECT_EQ(inputStops_, 1);
    // Unlike StopScreenSource(true, true) in the ordering test, a lost peer records no unwatch.
    EXPECT_TRUE(sink_.Unwatched().empty());
    std::lock_guard lock(service::ScreenLock());
    EXPECT_EQ(service::CurrentScreenSource(), nullptr);
}

TEST_F(ScreenSourceTest, WithoutADataChannelNothingIsSent) {
    // Peer 0 is the case the test names as having no data channel. Capture still starts, but
    // nothing is watched or sent.
    StartStream({}, 0);
    ASSERT_TRUE(WaitForOp(CaptureOp::StartCapture));
    ChildProcess writer("screen_writer");
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_TRUE(sink_.Messages(kPrefixVideo).empty());
    EXPECT_TRUE(sink_.Watched().empty());
}

}  // namespace
}  // namespace vantric::test
