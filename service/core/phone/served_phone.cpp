/*
 * Keeps the served stream under lock_ and its thread in SoloThread. Replace swaps in the next
 * stream, shuts the earlier one, and then either waits for the thread or starts it for the next
 * stream.
 */
#include "service/core/phone/served_phone.h"

#include <utility>

namespace vantric::service {

bool ServedPhone::Replace(std::shared_ptr<PhoneStream> next, const char* threadName, std::function<void()> serve) {
    const bool serving = next != nullptr;
    std::shared_ptr<PhoneStream> earlier;
    {
        std::lock_guard guard(lock_);
        earlier = std::exchange(stream_, std::move(next));
    }
    // Shut after the swap, so WhileCurrent with the earlier stream already returns false.
    if (earlier) earlier->Shutdown();
    if (!serving) {
        thread_.Wait();
        return true;
    }
    return thread_.Start(threadName, std::move(serve));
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
