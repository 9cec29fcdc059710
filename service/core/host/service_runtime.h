// The process-wide objects of the running service, made by ServiceMain (never during
// static initialisation) and kept until the process ends, so no thread outlives what it
// uses.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/pipe/pipe_endpoint.h"
#include "libs/channel/binding/channel_binding.h"
#include "platform/session/session_provider.h"
#include "platform/sync/event.h"
#include "platform/sync/shared_file.h"
#include "service/core/helpers/capture_watchdog.h"
#include "service/core/helpers/helper_launcher.h"
#include "service/core/host/service_status.h"
#include "service/core/phone/phone_link.h"
#include "service/core/ports/service_parts.h"
#include "service/core/ports/service_settings.h"
#include "service/core/ui/ui_app_messenger.h"

namespace vantric::service {

class PeerChannel;
struct ServiceRequestContext;

struct ServiceRuntime {
    explicit ServiceRuntime(ServiceParts serviceParts);
    ~ServiceRuntime();

    // The user of the active desktop session, when there is one.
    std::optional<uid_t> SessionUid();
    // How the named objects the service makes for the session user are kept: owned by
    // that user (by the service's own while there is none), mode 0600.
    platform::SharedObjectAccess SessionObjectAccess();
    // Hands the quit event to the current session user.
    void FollowSessionUser();

    ServiceStatusReporter status{platform::ServiceNotifier()};
    platform::Event stopEvent{true, false};
    platform::Event sessionChangeEvent{true, false};
    platform::Event dataChannelEvent{false, false};
    platform::Event peerListEvent{false, false};
    // Set when an exchange with the capture helper timed out.
    platform::Event helperUnresponsiveEvent{false, false};
    std::string exeFolder;
    std::string osDescription;
    ServiceSettings settings;
    ServiceParts parts;
    // Made at start-up step 6; never null.
    RemoteHostControl* remoteHost = &NullObject<RemoteHostControl>();
    // Made at start-up step 7; never null.
    CloudAccountPort* cloud = &NullObject<CloudAccountPort>();
    std::unique_ptr<platform::SessionProvider> sessions;
    std::unique_ptr<PipeEndpoint> pipe;
    std::unique_ptr<UiAppMessenger> ui;
    std::optional<ChannelBinding> channel;
    // The request handler's way to the peers' data channels, once the library is bound.
    std::unique_ptr<PeerChannel> requestChannel;
    std::unique_ptr<ServiceRequestContext> requestContext;
    std::unique_ptr<HelperLauncher> launcher;
    WatchdogConfig watchdogConfig;
    std::thread watchdogThread;
    std::unique_ptr<PhoneLink> phone;
};

}  // namespace vantric::service
