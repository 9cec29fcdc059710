// Joins threads handed over by callers that must not wait for them (the data-channel
// library's loop thread frees a peer whose session thread may still be busy).
//
// Threads: one reaper thread, started with the first hand-over; Stop joins it after it has
// joined everything handed over before.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vantric::service {

class ThreadReaper {
public:
    ThreadReaper() = default;
    ~ThreadReaper();
    ThreadReaper(const ThreadReaper&) = delete;
    ThreadReaper& operator=(const ThreadReaper&) = delete;

    // Returns at once; the thread is joined on the reaper thread. After Stop, or when the
    // reaper thread cannot start, the caller joins it itself.
    void Add(std::thread thread);
    // Joins every thread handed over, then the reaper thread.
    void Stop();

private:
    void Run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::thread> pending_;
    bool stopping_ = false;
    std::thread reaper_;
};

}  // namespace vantric::service
