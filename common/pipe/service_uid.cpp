/*
 * Reads the service's user id from the environment and adds it to the endpoint's allowed peers; an
 * unset or empty variable adds nothing.
 */
#include "common/pipe/service_uid.h"

#include <cerrno>
#include <cstdlib>

#include "base/log.h"

namespace vantric {

bool AllowServiceUidFromEnvironment(PipeEndpoint& endpoint) {
    const char* text = std::getenv("QUOREL_SERVICE_UID");
    if (!text || !*text) return true;
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(text, &end, 10);
    // errno catches overflow, *end catches trailing characters, and the bound keeps the value
    // inside uid_t below its all-ones value.
    if (errno != 0 || *end != '\0' || uid > 0xFFFFFFFEul) {
        VLOG_ERROR("pipe", "QUOREL_SERVICE_UID \"%s\" is not a user id", text);
        return false;
    }
    endpoint.AllowPeerUid(static_cast<uid_t>(uid));
    return true;
}

}  // namespace vantric
