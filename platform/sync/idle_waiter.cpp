/*
 * Yields the processor so that a consumer waiting in IdleWaiter::Spin lets producer threads run.
 */
#include "platform/sync/idle_waiter.h"

#include <thread>

namespace vantric::platform {

void IdleWaiter::GiveWay() { std::this_thread::yield(); }

}  // namespace vantric::platform
