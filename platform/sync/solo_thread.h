// A worker thread started again and again, one run at a time, and waited for by a flag
// instead of joined: a run that has finished leaves nothing to collect, also when the
// process ends abruptly (a joinable thread kept for a later join would be left unjoined).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>

namespace vantric::platform {

class SoloThread {
public:
    SoloThread() = default;
    ~SoloThread();
    SoloThread(const SoloThread&) = delete;
    SoloThread& operator=(const SoloThread&) = delete;

    // Waits for the previous run to end, then runs body on a thread called name; false
    // (logged) when the thread cannot start. Whatever body holds is freed before the run
    // counts as ended.
    bool Start(std::string_view name, std::function<void()> body);
    // Returns once no run is going on.
    void Wait();

private:
    std::mutex lock_;
    std::condition_variable ended_;
    bool running_ = false;
};

}  // namespace vantric::platform
