// HandleServiceRequest, the handler of `quorel_pipe_service`: one ServiceOp per message,
// the reply written into the pipe worker's reply buffer. Runs on the worker thread of each
// client, so requests of different clients run concurrently.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/null_object.h"
#include "common/pipe/pipe_handler.h"
#include "service/core/peers/peer_channel.h"
#include "service/core/phone/phone_radio.h"
#include "service/core/ports/cloud_account_port.h"
#include "service/core/ports/remote_host_control.h"
#include "service/core/ports/service_parts.h"
#include "service/core/ports/service_settings.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::service {

class UiAppMessenger;

struct ServiceRequestContext {
    PipeEndpoint* pipe = nullptr;
    // The peers' data channels. Never null; the do-nothing one while the library is not bound.
    PeerChannel* channel = &NullObject<PeerChannel>();
    ServiceSettings* settings = nullptr;
    ServiceParts* parts = nullptr;
    // The remote-desktop host's controls. Never null.
    RemoteHostControl* remoteHost = &NullObject<RemoteHostControl>();
    // The cloud account. Never null.
    CloudAccountPort* cloud = &NullObject<CloudAccountPort>();
    // The phone link's radio and this PC's addresses. Never null.
    PhoneRadio* radio = &NullObject<PhoneRadio>();
    UiAppMessenger* ui = nullptr;
    // The user of the active desktop session, when there is one.
    std::function<std::optional<uid_t>()> sessionUid;
    // The phone-traffic switch of the phone link.
    std::function<void(bool)> setPhoneTraffic;
    // Starts the watcher of a process: false when it is not watched (no such process, or
    // every watcher is taken).
    std::function<bool(pid_t)> watchProcess;
};

// The context every request uses; set before the pipe server starts, kept for the life of
// the process (or until the server has stopped).
void SetServiceRequestContext(ServiceRequestContext* context);

void HandleServiceRequest(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                          PipeRequestContext& request);

}  // namespace vantric::service
