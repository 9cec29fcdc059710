// Device and display changes reach the service once per burst of notices.
#include "app/desktop/system_change_notices.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <unistd.h>

#include <thread>

#include "app/desktop/service_requests.h"
#include "tests/app/main_window/main_window_fixture.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;
// Converts a ServiceOp to the uint16_t form that FakeService::Types() reports, so std::count can
// compare the two.
constexpr uint16_t Op(ServiceOp op) { return static_cast<uint16_t>(op); }

// A device watcher stand-in: each byte written to the pipe is one device notice.
class NoticePipe {
public:
    // pipe() fills fds_ with the read end at [0] and the write end at [1]; if it fails, the test
    // fails here and both ends stay -1.
    NoticePipe() { EXPECT_EQ(pipe(fds_), 0); }
    ~NoticePipe() {
        close(fds_[0]);
        close(fds_[1]);
    }
    int fd() const { return fds_[0]; }
    // All count bytes go out in one write, so Notice(3) makes three bytes readable at once on
    // fd().
    void Notice(int count) {
        const std::string bytes(count, 'n');
        EXPECT_EQ(write(fds_[1], bytes.data(), bytes.size()), count);
    }
    // Drains up to 64 bytes in one read and returns how many came, or 0 on end of file or error;
    // the watcher is given this as its reader.
    int Take() {
        char buffer[64];
        const ssize_t n = read(fds_[0], buffer, sizeof buffer);
        return n > 0 ? static_cast<int>(n) : 0;
    }

private:
    int fds_[2] = {-1, -1};
};

// How many requests of the given op the fake service has taken so far.
size_t Count(const FakeService& service, ServiceOp op) {
    const std::vector<uint16_t> types = service.Types();
    return static_cast<size_t>(std::count(types.begin(), types.end(), Op(op)));
}

TEST(SystemChangeNotices, ABurstOfDeviceNoticesCountsOnce) {
    MainWindowFixture f;
    NoticePipe notices;
    desktop::SystemChangeNotices watcher(
        f.requests, notices.fd(), [&] { return notices.Take(); }, 1000ms);
    notices.Notice(3);
    // The predicate never holds, so this only runs the event loop for 50 ms, well inside the 1000
    // ms quiet time, before the second write.
    ProcessEventsUntil([] { return false; }, 50ms);
    notices.Notice(2);
    // Five notices in two writes are expected to reach the service as a single DevicesChanged.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Count(f.service, ServiceOp::DevicesChanged) == 1; }));
    // Quiet for longer than the quiet time: no second notice came.
    ProcessEventsUntil([] { return false; }, 1500ms);
    EXPECT_EQ(Count(f.service, ServiceOp::DevicesChanged), 1u);

    notices.Notice(1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Count(f.service, ServiceOp::DevicesChanged) == 2; }));
    // Device notices must never be reported as display changes.
    EXPECT_EQ(Count(f.service, ServiceOp::DisplaysChanged), 0u);
}

TEST(SystemChangeNotices, ScreenChangesTellTheServiceOnce) {
    MainWindowFixture f;
    desktop::SystemChangeNotices watcher(
        f.requests, -1, [] { return 0; }, 1000ms);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    // Emitting geometryChanged by hand on the primary screen gives two display changes in quick
    // succession; they are expected to merge into one DisplaysChanged.
    emit screen->geometryChanged(QRect(0, 0, 1280, 720));
    emit screen->geometryChanged(QRect(0, 0, 1920, 1080));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Count(f.service, ServiceOp::DisplaysChanged) == 1; }));
    ProcessEventsUntil([] { return false; }, 1500ms);
    EXPECT_EQ(Count(f.service, ServiceOp::DisplaysChanged), 1u);
    EXPECT_EQ(Count(f.service, ServiceOp::DevicesChanged), 0u);
}

}  // namespace
}  // namespace vantric::test
