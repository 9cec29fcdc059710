#include "service/core/host/service_runtime.h"

#include "platform/process/exe_path.h"

namespace vantric::service {

ServiceRuntime::ServiceRuntime(ServiceParts serviceParts)
    : exeFolder(platform::ExeDir()), parts(std::move(serviceParts)), sessions(platform::MakeSessionProvider()) {}

std::optional<uid_t> ServiceRuntime::SessionUid() {
    const auto session = platform::ChooseSession(
        sessions->List(), {platform::SessionState::Active, platform::SessionState::Online});
    if (!session) return std::nullopt;
    return session->uid;
}

}  // namespace vantric::service
