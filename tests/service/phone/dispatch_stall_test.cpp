// One phone's slow work never holds up another phone: each row starts work from one sender
// that the test holds (a session's end, the joystick tool, a key sink, the desktop app) and
// then shows another sender's heartbeat answered while that work is still held. An order,
// not a time: the blocker is released only after the answer came.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "common/input/input_record.h"
#include "service/core/input/input_synthesizer.h"
#include "service/core/phone/phone_jobs.h"
#include "service/core/phone/sender_rate_limit.h"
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

// A real synthesizer behind the phone's media keys, whose key sink holds every release.
struct KeySink {
    explicit KeySink(Blocker& blocker)
        : synthesizer([this, &blocker](const input::InputRecord& r) {
              if (r.keyboard.flags & input::kKeyEventKeyUp) {
                  blocker.Hold();
                  ++releases;
              } else {
                  ++presses;
              }
          }) {}
    std::atomic<int> presses{0};
    std::atomic<int> releases{0};
    service::InputSynthesizer synthesizer;
};

struct Context {
    LinkFixture& f;
    Phones& p;
    Blocker& blocker;
    KeySink& keys;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

struct Row {
    const char* name;
    // Starts the first phone's work and sets the hooks that hold it on the blocker.
    std::function<void(Context&)> start;
    // What holds once the blocker let go.
    std::function<void(Context&)> after;
};

// 100 copies of a message from the first phone.
void Flood(Context& c, const Bytes& message) {
    for (int i = 0; i < 100; ++i) c.p.first.SendTo("127.0.0.1", c.f.ports.phone, message);
}

TEST(DispatchStallTest, AnotherPhoneIsAnsweredWhileOnePhonesWorkIsHeld) {
    const Row rows[] = {
        {"long session job, then a new request",
         [](Context& c) {
             c.f.sinks.startsTcpSessions.store(true);
             c.f.sinks.SetHooks({.endPhoneSessions = [&c] { c.blocker.Hold(); }});
             c.p.first.SendTo("127.0.0.1", c.f.ports.phone, {0x0C, 3});
             ASSERT_EQ(c.p.first.Receive(10s), Bytes{0x04});
             // The session there must end first, and its end is held.
             c.p.first.SendTo("127.0.0.1", c.f.ports.phone, {0x0C, 3});
         },
         [](Context& c) { EXPECT_EQ(c.p.first.Receive(10s), Bytes{0x04}); }},
        {"100 hellos of a phone",
         [](Context& c) {
             c.f.sinks.SetHooks({.configureVJoy = [&c](int) { c.blocker.Hold(); }});
             Flood(c, PhoneHello());
         },
         // One configuration held, at most one more waiting: never one per hello.
         [](Context& c) {
             EXPECT_TRUE(c.p.FirstCaughtUp());
             EXPECT_LE(c.f.sinks.Calls("vjoy-config").size(), 3u);
         }},
        {"100 media keys",
         [](Context& c) {
             c.f.sinks.SetHooks({.mediaKeys = [&c](std::span<const uint8_t> flags) {
                 c.keys.synthesizer.SynthesizeInput(service::ReportKind::MediaKeys, flags);
             }});
             Flood(c, {0x0D, 0x02, 0x00});
         },
         [](Context& c) {
             ASSERT_TRUE(c.p.FirstCaughtUp());
             EXPECT_LE(c.keys.presses.load(), static_cast<int>(service::kMaxPendingKeyReleases) + 1);
         }},
        {"a flood of requests for the desktop",
         [](Context& c) {
             c.f.sinks.SetHooks({.shellAction = [&c](uint8_t) { c.blocker.Hold(); }});
             Flood(c, {0x0F, 10});
         },
         // A burst, then about one a second: never one per request.
         [](Context& c) {
             ASSERT_TRUE(c.p.FirstCaughtUp());
             const auto seconds =
                 std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - c.started);
             EXPECT_LE(c.f.sinks.Calls("shell").size(),
                       static_cast<size_t>(service::SenderRateLimit::kBurst + seconds.count() + 1));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Blocker blocker;
        KeySink keys(blocker);
        LinkFixture f;
        // Whatever fails below, the link's threads are let go before the link stops.
        const std::shared_ptr<void> letGo(nullptr, [&blocker](void*) { blocker.Release(); });
        f.link().SetPhoneTrafficEnabled(true);
        Phones p{f};
        p.first.SendTo("127.0.0.1", f.ports.phone, PhoneHello());
        ASSERT_EQ(p.first.Receive(10s), Bytes{0x06});
        ASSERT_TRUE(p.FirstCaughtUp());  // the hello's own work is done
        Context context{f, p, blocker, keys};
        row.start(context);
        ASSERT_TRUE(blocker.WaitHeld());
        EXPECT_TRUE(p.FirstCaughtUp());
        p.other.SendTo("127.0.0.1", f.ports.phone, {0x00});
        EXPECT_EQ(p.other.Receive(10s), Bytes{0x7F});
        EXPECT_FALSE(blocker.released());
        blocker.Release();
        row.after(context);
    }
}

// A hello whose joystick configuration finds the phone jobs full loses only that one: a
// later hello configures the joystick again.
TEST(DispatchStallTest, HelloAfterFullJobsStillConfiguresTheJoystick) {
    Blocker blocker;
    LinkFixture f;
    const std::shared_ptr<void> letGo(nullptr, [&blocker](void*) { blocker.Release(); });
    f.link().SetPhoneTrafficEnabled(true);
    Phones p{f};
    p.first.SendTo("127.0.0.1", f.ports.phone, PhoneHello());
    ASSERT_EQ(p.first.Receive(10s), Bytes{0x06});
    ASSERT_TRUE(f.sinks.WaitFor("vjoy-config"));
    // The jobs thread is held by a shell action; gamepad setups fill the jobs behind it.
    f.sinks.SetHooks({.shellAction = [&blocker](uint8_t) { blocker.Hold(); }});
    p.first.SendTo("127.0.0.1", f.ports.phone, {0x0F, 10});
    ASSERT_TRUE(blocker.WaitHeld());
    for (size_t i = 0; i < service::PhoneJobs::kMaxWaiting + 8; ++i)
        p.first.SendTo("127.0.0.1", f.ports.phone, {0x31, 0x00});
    ASSERT_TRUE(p.FirstCaughtUp());
    p.other.SendTo("127.0.0.1", f.ports.phone, PhoneHello());
    ASSERT_EQ(p.other.Receive(10s), Bytes{0x06});
    blocker.Release();
    // The jobs drain on their own time: a hello that finds them still full asks again.
    bool configured = false;
    for (int attempt = 0; attempt < 5 && !configured; ++attempt) {
        p.other.SendTo("127.0.0.1", f.ports.phone, PhoneHello());
        ASSERT_EQ(p.other.Receive(10s), Bytes{0x06});
        configured = f.sinks.WaitFor("vjoy-config", 1).has_value();
    }
    EXPECT_TRUE(configured);
}

}  // namespace
}  // namespace vantric::test
