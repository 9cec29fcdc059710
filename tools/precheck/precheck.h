// QuorelPrecheck's run: with no argument, verify (or, when "bDisableDriver" asks for it,
// remove) the input drivers, load the camera module, verify and start the service, record
// this program's path and add the firewall rules the firewall lacks; exit 0 when the service
// runs, else 2. With "uninstall" (exact word): remove the input drivers and unload the camera
// module; exit 1 when that was done, 2 when a step failed.
#pragma once

#include <string>
#include <vector>

#include "tools/precheck/precheck_context.h"

namespace vantric::precheck {

// `args` are the words after the program name.
int RunPrecheck(const std::vector<std::string>& args, const PrecheckContext& context);

}  // namespace vantric::precheck
