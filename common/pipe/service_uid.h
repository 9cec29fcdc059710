// The programs the service starts let the service's user connect to their pipes:
// QUOREL_SERVICE_UID names it when it is neither root nor the program's own user (both are
// always let in).
#pragma once

#include "common/pipe/pipe_endpoint.h"

namespace vantric {

// False (logged) when QUOREL_SERVICE_UID is set but is not a user id.
bool AllowServiceUidFromEnvironment(PipeEndpoint& endpoint);

}  // namespace vantric
