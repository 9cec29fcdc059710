/*
 * Runs TouchInjector against a copy of the tapinject library whose recording back end appends one
 * line per call to a log, and checks those lines. The tests cover input before start and after
 * stop, repeated Start and Stop, dropped payloads, ordered delivery of quick frames, restarts
 * straight after a stop, writers blocked when Stop comes, a missing library and virtual screen
 * updates. The fixture's Options supplies the library folder and a layout callback that counts its
 * calls, so a test can check how often the layout is queried.
 */
#include "capture/touch/touch_injector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/byte_io.h"
#include "tapinject/tapinject.h"
#include "tests/capture/touch/touch_test_support.h"
#include "tests/support/wait_until.h"

namespace vantric::capture {
namespace {

using Lines = std::vector<std::string>;

// Builds a touch frame: one count byte, then 16 bytes per contact (u32 id, u32 DOWN flags, u16 x
// and y of 0, u16 pressure 1, u16 0). For count 2 and firstId 5 that is 33 bytes, and the log
// expects "touch 2 5:d:0,0:1 6:d:0,0:1".
std::vector<uint8_t> TouchPayload(uint8_t count, uint32_t firstId = 1) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(count);
    for (uint8_t i = 0; i < count; ++i) {
        w.U32Le(firstId + i);
        w.U32Le(TAP_CONTACT_DOWN);
        w.U16Le(0);
        w.U16Le(0);
        w.U16Le(1);
        w.U16Le(0);
    }
    return out;
}

class TouchInjectorTest : public testing::Test {
protected:
    // The lambda captures this, so the fixture must outlive the injector. Its layout of
    // {0,0,100,50} twice is the source of the "screen 0 0 100 50 0 0 100 50" line.
    TouchInjectorOptions Options(const std::string& folder) {
        TouchInjectorOptions options;
        options.libraryFolder = folder;
        options.currentLayout = [this] {
            ++layoutCalls_;
            return std::optional<VirtualScreenLayout>({{0, 0, 100, 50}, {0, 0, 100, 50}});
        };
        return options;
    }

    int layoutCalls_ = 0;
};

TEST_F(TouchInjectorTest, ContactsAndSamplesReachTheLibrary) {
    test::TapLibraryFolder folder;
    test::RecordLog log;
    {
        TouchInjector injector(Options(folder.path()));
        injector.SubmitTouch(TouchPayload(1));  // before any start: ignored
        injector.Start();
        injector.Start();  // while running: no reload, no second layout
        EXPECT_TRUE(injector.IsLibraryLoaded());
        // 21 contacts exceed the 20 the library is set up for ("touch-init 20"), so no touch line
        // is expected for this frame. The empty frame that follows gives "touch 0".
        injector.SubmitTouch(TouchPayload(21));
        injector.SubmitTouch(TouchPayload(0));
        injector.SubmitTouch(TouchPayload(2, 5));
        std::vector<uint8_t> shortTouch = TouchPayload(2);
        shortTouch.pop_back();
        // Dropping the last byte leaves the second contact one byte short, and the whole frame is
        // expected to be dropped.
        injector.SubmitTouch(shortTouch);
        std::vector<uint8_t> sample(TAP_PEN_SAMPLE_SIZE, 0);
        sample[0] = TAP_PEN_IN_RANGE;
        injector.SubmitStylus(sample);
        // Only the full-size sample gives a pen line; this 35-byte prefix gives none.
        injector.SubmitStylus(std::span(sample).first(35));
        // Six lines: screen, touch-init, pen-init, touch 0, the two-contact frame and the pen
        // sample. The dispose lines come only after Stop.
        log.WaitFor(6);
        injector.Stop();
        injector.Stop();  // a second stop starts no second teardown
        injector.WaitForTeardown();
        EXPECT_FALSE(injector.IsLibraryLoaded());
        injector.SubmitTouch(TouchPayload(1));  // after the stop: ignored
    }
    Lines lines = log.NewLines();
    // Guards lines[0] below, since the count is not exact once the dispose lines land.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "screen 0 0 100 50 0 0 100 50");
    // One call shows that the second Start did not query the layout again.
    EXPECT_EQ(layoutCalls_, 1);
    // The two injector threads start in either order.
    Lines touch, pen;
    for (const std::string& line : lines) {
        if (line.rfind("touch", 0) == 0) touch.push_back(line);
        if (line.rfind("pen", 0) == 0) pen.push_back(line);
    }
    EXPECT_EQ(touch, (Lines{"touch-init 20", "touch 0", "touch 2 5:d:0,0:1 6:d:0,0:1", "touch-dispose"}));
    EXPECT_EQ(pen, (Lines{"pen-init", "pen r 0,0 0 0,0", "pen-dispose"}));
}

TEST_F(TouchInjectorTest, QuickFramesAreAllDeliveredInOrder) {
    test::TapLibraryFolder folder;
    test::RecordLog log;
    TouchInjector injector(Options(folder.path()));
    injector.Start();
    constexpr uint32_t kFrames = 200;
    for (uint32_t i = 0; i < kFrames; ++i) injector.SubmitTouch(TouchPayload(1, 1000 + i));
    // Three lines (screen, touch-init, pen-init) plus one per frame: 203.
    const Lines lines = log.WaitFor(3 + kFrames);
    uint32_t next = 1000;
    for (const std::string& line : lines) {
        if (line.rfind("touch 1 ", 0) == 0) {
            // Frames must arrive in submission order with consecutive ids, so none is reordered or
            // merged.
            EXPECT_EQ(line, "touch 1 " + std::to_string(next++) + ":d:0,0:1");
        }
    }
    // Every one of the 200 frames was seen.
    EXPECT_EQ(next, 1000 + kFrames);
}

TEST_F(TouchInjectorTest, StartRightAfterStopRunsFreshInjectors) {
    test::TapLibraryFolder folder;
    test::RecordLog log;
    TouchInjector injector(Options(folder.path()));
    // Each round stops without WaitForTeardown, so the next Start races the teardown still under
    // way.
    for (int round = 0; round < 20; ++round) {
        injector.Start();
        injector.SubmitTouch(TouchPayload(1, round));
        injector.Stop();
    }
    injector.Start();
    injector.SubmitTouch(TouchPayload(1, 99));
    // Every earlier round writes init, maybe its frame, and dispose; wait for the last frame.
    vantric::test::WaitUntil(
        [&] {
            const Lines now = log.NewLines();
            return std::find(now.begin(), now.end(), "touch 1 99:d:0,0:1") != now.end();
        },
        std::chrono::seconds(10));
    injector.Stop();
    injector.WaitForTeardown();
    int inits = 0, disposes = 0;
    bool last = false;
    for (const std::string& line : log.NewLines()) {
        inits += line == "touch-init 20";
        disposes += line == "touch-dispose";
        last = last || line == "touch 1 99:d:0,0:1";
    }
    // Twenty rounds plus the final Start make 21 loads, and each must give exactly one init and
    // one dispose.
    EXPECT_EQ(inits, 21);
    EXPECT_EQ(disposes, 21);
    EXPECT_TRUE(last);
}

TEST_F(TouchInjectorTest, WritersBlockedOnAFullMailboxEndWithTheStop) {
    test::TapLibraryFolder folder;
    TouchInjector injector(Options(folder.path()));
    injector.Start();
    std::vector<std::thread> writers;
    // Four writers each push 200 full frames, so the mailbox fills and SubmitTouch blocks. Stop
    // must release them, or the joins below never return.
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([&] {
            for (int k = 0; k < 200; ++k) injector.SubmitTouch(TouchPayload(20));
        });
    injector.Stop();
    for (std::thread& t : writers) t.join();
    injector.WaitForTeardown();
    EXPECT_FALSE(injector.IsLibraryLoaded());
}

TEST_F(TouchInjectorTest, MissingLibraryIgnoresInput) {
    test::TapLibraryFolder empty(false);
    test::RecordLog log;
    TouchInjector injector(Options(empty.path()));
    injector.Start();
    EXPECT_FALSE(injector.IsLibraryLoaded());
    injector.SubmitTouch(TouchPayload(1));
    std::vector<uint8_t> sample(TAP_PEN_SAMPLE_SIZE, 0);
    injector.SubmitStylus(sample);
    injector.Stop();
    injector.WaitForTeardown();
    // The library never loaded, so the layout callback was never asked.
    EXPECT_EQ(layoutCalls_, 0);
    EXPECT_TRUE(log.NewLines().empty());
}

// Without the library the injectors end at once; a start that comes while they end must
// not leave a writer waiting for an injector that is gone.
TEST_F(TouchInjectorTest, StartsWithoutLibraryNeverStrandAWriter) {
    test::TapLibraryFolder empty(false);
    test::RecordLog log;
    TouchInjector injector(Options(empty.path()));
    // Many quick Start-then-submit rounds, so some Start lands while the previous injectors are
    // ending.
    constexpr int kRounds = 5000;
    std::atomic<int> rounds{0};
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            injector.Start();
            injector.SubmitTouch(TouchPayload(1));
            injector.SubmitTouch(TouchPayload(1));
            injector.SubmitStylus(std::vector<uint8_t>(TAP_PEN_SAMPLE_SIZE, 0));
            injector.SubmitStylus(std::vector<uint8_t>(TAP_PEN_SAMPLE_SIZE, 0));
            ++rounds;
        }
    });
    // A slow machine only slows the rounds down; a stranded writer stops them for good.
    int seen = -1;
    while (rounds < kRounds) {
        // No progress in one whole wait of up to 30 seconds means the writer is stuck.
        if (rounds == seen) {
            // Nothing can release the stranded writer: fail without waiting for it.
            ADD_FAILURE() << "a writer waited for an injector that had ended, after " << seen << " rounds";
            // _Exit skips destructors and atexit handlers, so output is flushed by hand first.
            // Returning instead would destroy a joinable std::thread.
            std::fflush(nullptr);
            std::_Exit(1);
        }
        seen = rounds;
        // Waits in 100 ms steps, up to 300 of them, and leaves early once the counter moves.
        for (int waited = 0; waited < 300 && rounds < kRounds && rounds == seen; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    writer.join();
}

TEST_F(TouchInjectorTest, UpdateVirtualScreenOnlyWhileLoaded) {
    test::TapLibraryFolder folder;
    test::RecordLog log;
    TouchInjector injector(Options(folder.path()));
    // Before Start no library is loaded, so this update leaves no line.
    injector.UpdateVirtualScreen({{0, 0, 1, 1}, {}});
    injector.Start();
    injector.UpdateVirtualScreen({{-10, 0, 10, 10}, {}});
    injector.Stop();
    injector.WaitForTeardown();
    Lines screens;
    for (const std::string& line : log.NewLines())
        if (line.rfind("screen", 0) == 0) screens.push_back(line);
    // The empty monitor rect of the second update is logged as four zeros.
    EXPECT_EQ(screens, (Lines{"screen 0 0 100 50 0 0 100 50", "screen -10 0 10 10 0 0 0 0"}));
}

}  // namespace
}  // namespace vantric::capture
