// The desktop app's service requests made from the GUI thread: one worker thread sends them
// in the order given, so the GUI thread never waits on the service, and each answer comes
// back to the GUI thread (RunOnGuiThread), dropped when its receiver is gone.
//
// Threads: owns the worker thread; its destructor stops it once the request in progress
// has ended.
#pragma once

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/desktop/ui/gui_hand_over.h"
#include "common/protocol/service_op.h"

namespace vantric::app {
class ServiceLink;
}

namespace vantric::desktop {

class ServiceRequests {
public:
    using Reply = std::optional<std::vector<uint8_t>>;

    explicit ServiceRequests(app::ServiceLink& service);
    ~ServiceRequests();
    ServiceRequests(const ServiceRequests&) = delete;
    ServiceRequests& operator=(const ServiceRequests&) = delete;

    // A request without answer.
    void Notify(ServiceOp op, std::vector<uint8_t> payload = {});
    // A request whose answer (nullopt: the exchange failed) reaches `done` on `receiver`'s
    // thread.
    void Request(ServiceOp op, std::vector<uint8_t> payload, uint32_t capacity, QObject* receiver,
                 std::function<void(Reply)> done);
    // Runs `work` with the service on the worker, then `done` with its result on
    // `receiver`'s thread.
    template <typename Result>
    void Run(std::function<Result(app::ServiceLink&)> work, QObject* receiver, std::function<void(Result)> done) {
        QPointer<QObject> target(receiver);
        Enqueue([work = std::move(work), target, done = std::move(done)](app::ServiceLink& service) {
            Result result = work(service);
            ui::RunOnGuiThread([target, done, result = std::move(result)] {
                if (target) done(result);
            });
        });
    }

private:
    void Enqueue(std::function<void(app::ServiceLink&)> job);
    void Work();

    app::ServiceLink& service_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void(app::ServiceLink&)>> jobs_;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace vantric::desktop
