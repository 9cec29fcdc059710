// The viewer's UI loop on a private Xvfb, counted in turns rather than time: it sleeps
// while nothing changes, and a picture published while it sleeps is taken on the next turn.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "app/viewer/viewer_session.h"
#include "app/viewer/viewer_ui.h"
#include "tests/app/viewer/recording_link.h"
#include "tests/app/viewer/test_viewer_app.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::viewer {
namespace {

using vantric::test::WaitUntil;

using namespace std::chrono_literals;

constexpr int kHour = 3600 * 1000;
// Longer than the loop's waits while the overlay settles after a change.
constexpr int kSettleWaitMs = 50;

// True while the loop's thread sleeps in a wait for events of more than `ms` milliseconds.
bool LoopWaitsLongerThan(int ms) {
    const std::string thread = vantric::test::ProcFolderOfThreadNamed(getpid(), "viewer ui");
    if (thread.empty() || vantric::test::CurrentSyscall(thread) != SYS_poll) return false;
    const std::vector<unsigned long> arguments = vantric::test::CurrentSyscallArguments(thread);
    return arguments.size() == 6 && static_cast<int>(arguments[2]) > ms;
}

TEST(ViewerLoopTest, APicturePublishedWhileTheLoopSleepsIsTakenOnTheNextTurn) {
    vantric::test::PrivateXvfb server("", "1280x800x24");
    ASSERT_FALSE(server.name().empty());
    const std::string previousDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", server.name().c_str(), 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);

    test::TestViewerApp app;
    LanHostRecord host;
    host.ipv4 = htonl(INADDR_LOOPBACK);
    ClientOptions options;
    options.libraryFolder = "/nonexistent-folder";  // the connection fails: a popup, no spinner
    auto session = std::make_shared<ViewerSession>(app, &host, nullptr, options);
    std::mutex closedLock;
    std::vector<std::shared_ptr<ViewerSession>> closed;
    {
        // Without a wake-up the loop would sleep an hour between turns.
        ViewerUi ui(
            VIEWER_PROGRAM_DIR,
            [&](std::shared_ptr<ViewerSession> s) {
                std::lock_guard guard(closedLock);
                closed.push_back(std::move(s));
            },
            kHour);
        ui.Open(session);
        ASSERT_TRUE(WaitUntil([&] { return session->connectFailed && ui.turns() > 0; }));
        // The failure's wake-up, the window's own first events and the overlay's settling
        // pass; then the loop sleeps in its long wait for events (its short waits while the
        // overlay settles or moves last a few to a hundred milliseconds).
        ASSERT_TRUE(WaitUntil([] { return LoopWaitsLongerThan(1000); }));
        const uint64_t before = ui.turns();
        I420Picture& picture = session->mailbox().WriteSlot();
        picture.Resize(64, 48);
        session->mailbox().Publish();
        ASSERT_TRUE(WaitUntil([&] { return !session->mailbox().HasNewest(); })) << "the picture was not taken";
        EXPECT_LE(ui.turns() - before, 2u) << "taken on the turn its wake-up began";
    }
    setenv("DISPLAY", previousDisplay.c_str(), 1);
}

// The spinner and the password field's caret move by themselves: a few drawings a second
// show them, not a turn every few milliseconds. Counted over one second of the loop.
TEST(ViewerLoopTest, TheSpinnerAndThePasswordPopupTurnTheLoopAFewTimesASecond) {
    vantric::test::PrivateXvfb server("", "1280x800x24");
    ASSERT_FALSE(server.name().empty());
    const std::string previousDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", server.name().c_str(), 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    const struct {
        const char* name;
        bool password;  // the host asks for one; otherwise the channel never opens: the spinner
    } cases[] = {{"spinner", false}, {"password popup", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestViewerApp app;
        test::RecordingLink link;
        LanHostRecord host;
        host.ipv4 = htonl(INADDR_LOOPBACK);
        const uint32_t peers = link.peers();
        auto session = std::make_shared<ViewerSession>(app, &host, nullptr, link.options());
        ViewerUi ui(
            VIEWER_PROGRAM_DIR, [](std::shared_ptr<ViewerSession>) {}, kHour);
        ui.Open(session);
        if (c.password) {
            ASSERT_TRUE(link.Settle(peers, true));
            ASSERT_TRUE(link.Deliver({9, 1, 0}));
            ASSERT_TRUE(WaitUntil([&] { return session->passwordPrompt.load(); }));
        }
        // The window's first drawing builds the overlay's fonts (seconds on a loaded machine);
        // the turns after it come once it is done. Then its first events settle: the loop
        // waits as long as the spinner or the caret lets it, longer than while settling.
        ASSERT_TRUE(WaitUntil([&] { return ui.turns() >= 3; }));
        ASSERT_TRUE(WaitUntil([] { return LoopWaitsLongerThan(kSettleWaitMs); }));
        const uint64_t before = ui.turns();
        std::this_thread::sleep_for(1s);
        const uint64_t turns = ui.turns() - before;
        EXPECT_TRUE(c.password ? session->passwordPrompt.load() : session->ShowsSpinner());
        EXPECT_GE(turns, 1u) << "it still moves";
        EXPECT_LE(turns, 15u) << "turns in one second";
        session->End();
    }
    setenv("DISPLAY", previousDisplay.c_str(), 1);
}

}  // namespace
}  // namespace vantric::viewer
