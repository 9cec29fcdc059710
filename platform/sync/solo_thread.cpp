#include "platform/sync/solo_thread.h"

#include "platform/sync/named_thread.h"

namespace vantric::platform {

SoloThread::~SoloThread() { Wait(); }

bool SoloThread::Start(std::string_view name, std::function<void()> body) {
    std::unique_lock guard(lock_);
    ended_.wait(guard, [this] { return !running_; });
    // The run cannot clear the flag before this sets it: it needs the lock first.
    running_ = StartDetachedThread(name, [this, body = std::move(body)]() mutable {
        body();
        body = nullptr;
        std::lock_guard done(lock_);
        running_ = false;
        ended_.notify_all();
    });
    return running_;
}

void SoloThread::Wait() {
    std::unique_lock guard(lock_);
    ended_.wait(guard, [this] { return !running_; });
}

}  // namespace vantric::platform
