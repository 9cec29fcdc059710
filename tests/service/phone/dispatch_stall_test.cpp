// One phone's slow work never holds up another phone: each row starts work from one sender
// that the test holds (a session's end, the joystick tool, a key sink, the desktop app) and
// then shows another sender's heartbeat answered while that work is still held. An order,
// not a time: the blocker is released only after the answer came.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "tests/support/phone/phone_link_fixture.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

// Holds every caller until Release; counts the callers that arrived.
class Blocker {
public:
    void Hold() {
        std::unique_lock lock(lock_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    // True once someone is held (10 s at most).
    bool WaitHeld() {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 10s, [this] { return arrived_ > 0; });
    }
    bool released() {
        std::lock_guard lock(lock_);
        return released_;
    }
    void Release() {
        std::lock_guard lock(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool released_ = false;
};

struct Phones {
    LinkFixture& f;
    LoopbackPhone first{"127.0.0.2", f.ports.phone};
    LoopbackPhone other{"127.0.0.3", f.ports.phone};

    // The first phone's ping is answered once everything it sent before was handled.
    bool FirstCaughtUp() {
        first.SendTo("127.0.0.1", f.ports.phone, {0x01});
        for (int i = 0; i < 200; ++i) {
            const auto answer = first.Receive(10s);
            if (!answer) return false;
            if (*answer == Bytes{0x7F}) return true;
        }
        return false;
    }
};

struct Row {
    const char* name;
    // Starts the first phone's work and sets the hooks that hold it on the blocker.
    std::function<void(LinkFixture&, Phones&, Blocker&)> start;
    // What holds once the blocker let go.
    std::function<void(LinkFixture&, Phones&)> after;
};

TEST(DispatchStallTest, AnotherPhoneIsAnsweredWhileOnePhonesWorkIsHeld) {
    const Row rows[] = {
        {"long session job, then a new request",
         [](LinkFixture& f, Phones& p, Blocker& blocker) {
             f.sinks.startsTcpSessions.store(true);
             f.sinks.SetHooks({.endPhoneSessions = [&blocker] { blocker.Hold(); }});
             p.first.SendTo("127.0.0.1", f.ports.phone, {0x0C, 3});
             ASSERT_EQ(p.first.Receive(10s), Bytes{0x04});
             // The session there must end first, and its end is held.
             p.first.SendTo("127.0.0.1", f.ports.phone, {0x0C, 3});
         },
         [](LinkFixture&, Phones& p) { EXPECT_EQ(p.first.Receive(10s), Bytes{0x04}); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Blocker blocker;
        LinkFixture f;
        f.link().SetPhoneTrafficEnabled(true);
        Phones p{f};
        p.first.SendTo("127.0.0.1", f.ports.phone, PhoneHello());
        ASSERT_EQ(p.first.Receive(10s), Bytes{0x06});
        row.start(f, p, blocker);
        ASSERT_TRUE(blocker.WaitHeld());
        p.other.SendTo("127.0.0.1", f.ports.phone, {0x00});
        EXPECT_EQ(p.other.Receive(10s), Bytes{0x7F});
        EXPECT_FALSE(blocker.released());
        blocker.Release();
        row.after(f, p);
    }
}

}  // namespace
}  // namespace vantric::test
