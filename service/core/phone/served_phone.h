// The one phone connection a one-phone service (emulators, process manager) serves. A phone
// connects again only once it gave its old connection up, so a newer connection replaces the
// one served: the earlier one is shut and its thread has ended before the next is served.
//
// Threads: Replace runs on the service's accept thread alone and starts the serving thread;
// Shutdown and WhileCurrent may run on any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/sync/solo_thread.h"
#include "service/core/phone/phone_stream.h"

namespace vantric::service {

class ServedPhone {
public:
    ServedPhone() = default;
    ~ServedPhone() { Replace(nullptr, nullptr, {}); }
    ServedPhone(const ServedPhone&) = delete;
    ServedPhone& operator=(const ServedPhone&) = delete;

    // Ends the connection served now and waits for its thread, then serves `next` with
    // `serve` on a thread named `threadName`; a null `next` leaves none served. False when
    // the thread could not start.
    bool Replace(std::shared_ptr<PhoneStream> next, const char* threadName, std::function<void()> serve);
    // Shuts the connection served now, which wakes its thread.
    void Shutdown();
    // Runs `action` under the lock that Replace takes, when `stream` is still the one served.
    bool WhileCurrent(const std::shared_ptr<PhoneStream>& stream, const std::function<void()>& action);

private:
    std::mutex lock_;
    std::shared_ptr<PhoneStream> stream_;  // under lock_
    platform::SoloThread thread_;
};

}  // namespace vantric::service
