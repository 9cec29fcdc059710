// The desktop app's copy of the settings record, owned by the GUI thread. Pages and dialogs
// read and change it there and send the whole record back to the service after each change.
#pragma once

#include "common/settings/settings_record.h"

namespace vantric::desktop {

class ServiceRequests;

class SettingsCopy {
public:
    explicit SettingsCopy(ServiceRequests& service);

    SettingsRecord& record() { return record_; }
    const SettingsRecord& record() const { return record_; }
    // Sends the whole record to the service (SetSettings).
    void Send();

private:
    ServiceRequests& service_;
    SettingsRecord record_;
};

}  // namespace vantric::desktop
