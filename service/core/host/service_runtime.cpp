/*
 * Builds the runtime from the executable's folder, the parts and a session provider. It also works
 * out the user of the chosen desktop session. SessionObjectAccess and FollowSessionUser both go
 * through SessionUid, so the owner of the quit event follows whichever user is chosen at the time
 * of the call.
 */
#include "service/core/host/service_runtime.h"

#include <unistd.h>

#include "common/quit_watch.h"
#include "platform/process/exe_path.h"
#include "service/core/peers/peer_channel.h"
#include "service/core/requests/service_request_handler.h"

namespace vantric::service {

ServiceRuntime::ServiceRuntime(ServiceParts serviceParts)
    : exeFolder(platform::ExeDir()), parts(std::move(serviceParts)), sessions(platform::MakeSessionProvider()) {}

ServiceRuntime::~ServiceRuntime() = default;

// Each call asks the provider for its list again; nothing is cached. The result is nullopt when no
// session is Active or Online.
std::optional<uid_t> ServiceRuntime::SessionUid() {
    const auto session =
        platform::ChooseSession(sessions->List(), {platform::SessionState::Active, platform::SessionState::Online});
    if (!session) return std::nullopt;
    return session->uid;
}

}  // namespace vantric::service

namespace vantric::service {

platform::SharedObjectAccess ServiceRuntime::SessionObjectAccess() {
    platform::SharedObjectAccess access;
    access.mode = 0600;
    // For example, with no session the owner is geteuid(), the service's own effective user.
    access.ownerUid = SessionUid().value_or(geteuid());
    return access;
}

void ServiceRuntime::FollowSessionUser() { platform::SetSharedObjectAccess(kQuitEventName, SessionObjectAccess()); }

}  // namespace vantric::service
