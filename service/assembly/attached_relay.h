// The relay tunnel's controls for the parts made before the relay link exists: a tunnel that
// is off and sends nothing until the link is attached, the link afterwards.
#pragma once

#include <atomic>

#include "base/null_object.h"
#include "service/core/ports/relay_control.h"

namespace vantric::service {

class AttachedRelay : public RelayControl {
public:
    // The link lives until the process ends once attached.
    void Attach(RelayControl* link) { link_.store(link); }

    uint8_t State() override { return Target().State(); }
    void Start() override { Target().Start(); }
    void Stop() override { Target().Stop(); }
    void StartWithServers(const std::vector<sockaddr_in>& servers) override { Target().StartWithServers(servers); }
    bool Send(std::span<const uint8_t> bytes) override { return Target().Send(bytes); }

private:
    RelayControl& Target() {
        RelayControl* link = link_.load();
        return link ? *link : NullObject<RelayControl>();
    }

    std::atomic<RelayControl*> link_{nullptr};
};

}  // namespace vantric::service
