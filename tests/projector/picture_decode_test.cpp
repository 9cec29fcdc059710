// A picture decode the projector does not wait for once it quits, and decodes left behind
// that never run side by side. The decode here is held by the test, so the order of what
// happens is the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "projector/window/picture_decode.h"

namespace {

using namespace std::chrono_literals;
using vantric::projector::DecodeUnlessStopped;

// A decode that records its start and end and runs until the test lets it go.
class HeldDecode {
public:
    explicit HeldDecode(std::string name) : name_(std::move(name)) {}
    // Also when a check failed early: the decode's thread ends before its state goes.
    ~HeldDecode() {
        Release();
        std::unique_lock lock(lock_);
        if (began_) changed_.wait(lock, [this] { return ended_; });
    }

    std::function<void()> Body(std::vector<std::string>& events, std::mutex& eventsLock) {
        return [this, &events, &eventsLock] {
            Record(events, eventsLock, name_ + " began");
            {
                std::unique_lock lock(lock_);
                began_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            }
            Record(events, eventsLock, name_ + " ended");
            std::lock_guard lock(lock_);
            ended_ = true;
            changed_.notify_all();
        };
    }
    bool WaitBegun() {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 10s, [this] { return began_; });
    }
    void Release() {
        std::lock_guard lock(lock_);
        released_ = true;
        changed_.notify_all();
    }
    bool WaitEnded() {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 10s, [this] { return ended_; });
    }

private:
    static void Record(std::vector<std::string>& events, std::mutex& eventsLock, std::string event) {
        std::lock_guard lock(eventsLock);
        events.push_back(std::move(event));
    }

    const std::string name_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool began_ = false;
    bool released_ = false;
    bool ended_ = false;
};

TEST(PictureDecodeTest, ADecodeThatEndsIsWaitedFor) {
    bool ran = false;
    EXPECT_TRUE(DecodeUnlessStopped([&ran] { ran = true; }, std::stop_token()));
    EXPECT_TRUE(ran);
}

// A stop ends the wait while the decode still runs; the next decode begins only after the
// one left behind has ended.
TEST(PictureDecodeTest, AStopEndsTheWaitAndTheDecodeLeftBehindHoldsTheNextBack) {
    std::vector<std::string> events;
    std::mutex eventsLock;
    HeldDecode first("first");
    HeldDecode second("second");
    std::stop_source stop;
    auto waiting = std::async(std::launch::async,
                              [&] { return DecodeUnlessStopped(first.Body(events, eventsLock), stop.get_token()); });
    ASSERT_TRUE(first.WaitBegun());
    stop.request_stop();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the stop did not end the wait";
    EXPECT_FALSE(waiting.get());

    auto next = std::async(std::launch::async,
                           [&] { return DecodeUnlessStopped(second.Body(events, eventsLock), std::stop_token()); });
    first.Release();
    ASSERT_TRUE(first.WaitEnded());
    ASSERT_TRUE(second.WaitBegun());
    second.Release();
    ASSERT_EQ(next.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(next.get());
    std::lock_guard lock(eventsLock);
    EXPECT_EQ(events, (std::vector<std::string>{"first began", "first ended", "second began", "second ended"}));
}

}  // namespace
