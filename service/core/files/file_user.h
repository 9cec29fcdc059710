// Runs file-system work with the desktop user's identity: a service installed as root reads
// and writes phones' and peers' files with that user's rights, never its own.
#pragma once

#include <functional>
#include <optional>

#include "platform/process/user_identity.h"

namespace vantric::service {

class FileUser {
public:
    using IdentitySource = std::function<std::optional<platform::UserIdentity>()>;

    // source: the identity of the active session's user; none while no user is signed in.
    explicit FileUser(IdentitySource source) : source_(std::move(source)) {}

    // Runs work with that identity; false (logged) when there is no user or the identity
    // cannot be taken, and work has not run.
    bool Run(const std::function<void()>& work) const;

private:
    IdentitySource source_;
};

}  // namespace vantric::service
