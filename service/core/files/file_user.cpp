/*
 * Runs a callable with the desktop user's identity, refusing when the identity source is unset or
 * gives none.
 */
#include "service/core/files/file_user.h"

#include <cstring>

#include "base/log.h"
#include "base/log_limit.h"

namespace vantric::service {

bool FileUser::Run(const std::function<void()>& work) const {
    const std::optional<platform::UserIdentity> identity = source_ ? source_() : std::nullopt;
    if (!identity) {
        VLOG_WARN_LIMITED("files", "no desktop user: file request refused");
        return false;
    }
    // A nonzero result is read as an errno value for the log.
    const int error = platform::RunAsUser(*identity, work);
    if (error != 0) {
        VLOG_ERROR("files", "cannot act as uid %u: %s", identity->uid, std::strerror(error));
        return false;
    }
    return true;
}

}  // namespace vantric::service
