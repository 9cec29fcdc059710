// The service's settings record and the lock every reader and writer takes.
#pragma once

#include <mutex>

#include "common/settings/settings_record.h"

namespace vantric::service {

struct ServiceSettings {
    ServiceSettings() { InitSettingsRecord(record); }
    std::mutex lock;
    SettingsRecord record;

    SettingsRecord Copy() {
        std::lock_guard guard(lock);
        return record;
    }
};

}  // namespace vantric::service
