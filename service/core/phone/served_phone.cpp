#include "service/core/phone/served_phone.h"

#include <utility>

#include "platform/sync/named_thread.h"

namespace vantric::service {

bool ServedPhone::Replace(std::shared_ptr<PhoneStream> next, const char* threadName, std::function<void()> serve) {
    const bool serving = next != nullptr;
    std::shared_ptr<PhoneStream> earlier;
    {
        std::lock_guard guard(lock_);
        earlier = std::exchange(stream_, std::move(next));
    }
    if (earlier) earlier->Shutdown();
    if (thread_.joinable()) thread_.join();
    if (!serving) return true;
    thread_ = platform::StartThread(threadName, std::move(serve));
    return thread_.joinable();
}

void ServedPhone::Shutdown() {
    std::lock_guard guard(lock_);
    if (stream_) stream_->Shutdown();
}

bool ServedPhone::WhileCurrent(const std::shared_ptr<PhoneStream>& stream, const std::function<void()>& action) {
    std::lock_guard guard(lock_);
    if (stream_ != stream) return false;
    action();
    return true;
}

}  // namespace vantric::service
