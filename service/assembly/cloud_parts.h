// The cloud account inside the service: its context made from the service's runtime, and
// its events sent to the desktop app, the UI program and the data-channel library.
#pragma once

#include "platform/store/store.h"
#include "service/remote/cloud/cloud_context.h"

namespace vantric::service {

struct ServiceRuntime;

// The account's events: records and states to the desktop app and the UI program, the ICE
// servers to the data-channel library. The runtime's pipe, UI messenger and library binding
// must exist (start-up step 7 and later).
class RuntimeCloudEvents : public CloudEvents {
public:
    explicit RuntimeCloudEvents(ServiceRuntime& runtime) : rt_(runtime) {}

    void AccountChanged(const AccountRecord& record) override;
    void ConnectionChanged(const ConnectionRecord& record) override;
    void RelayStateChanged(uint8_t state) override;
    void VersionsChanged(const std::string& text) override;
    void RemoveHostReport(const std::string& text) override;
    void UpdateIceServers(const std::string& text) override;

private:
    ServiceRuntime& rt_;
};

// The account's context: the store, the settings, the OS text and the events.
CloudContext MakeCloudContext(ServiceRuntime& runtime, platform::Store store, CloudEvents* events);

}  // namespace vantric::service
