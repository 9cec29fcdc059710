// The modules of "install" and "uninstall": only the usage event. The settings store is not
// made for them; the event carries this PC's hardware id when the store already exists.
#pragma once

#include "service/core/ports/service_modules.h"
#include "service/remote/cloud/analytics.h"

namespace vantric::service {

// Queues the usage event of that name ("install", "uninstall", "open").
void QueueUsageEvent(AnalyticsQueue& queue, const char* event);

class SetupVerbModules : public ServiceModules {
public:
    SetupVerbModules();
    void TrackEvent(const char* event) override;

private:
    AnalyticsQueue analytics_;
};

}  // namespace vantric::service
