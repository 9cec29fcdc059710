// The progress of one transfer sent on a clock of its own: the first figures at once, then the
// latest figures as soon as an interval has passed since the last message, without waiting
// for the transfer's next report, so that figures never wait longer than the interval; the
// last figures go out when the clock stops.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vantric::service {

class ProgressClock {
public:
    using Send = std::function<void(uint64_t done, uint64_t total)>;

    ProgressClock(std::chrono::milliseconds interval, Send send);
    // Sends figures not sent yet, then stops the clock's thread.
    ~ProgressClock();
    ProgressClock(const ProgressClock&) = delete;
    ProgressClock& operator=(const ProgressClock&) = delete;

    void Update(uint64_t done, uint64_t total);

private:
    void Run();

    const std::chrono::milliseconds interval_;
    const Send send_;
    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t done_ = 0;
    uint64_t total_ = 0;
    bool unsent_ = false;    // figures came since the last message
    bool stopping_ = false;  // under lock_
    std::thread thread_;
};

}  // namespace vantric::service
