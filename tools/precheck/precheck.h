// QuorelPrecheck's run: with no argument, verify (or, when "bDisableDriver" asks for it,
// remove) the input drivers, load the camera module, verify the service, then record this
// program's path and, when that path changed, add the firewall rules; exit 0. With
// "uninstall" (exact word): remove the input drivers and unload the camera module; exit 1,
// as the desktop app's callers expect, whatever the outcome.
#pragma once

#include <string>
#include <vector>

#include "tools/precheck/precheck_context.h"

namespace vantric::precheck {

// `args` are the words after the program name.
int RunPrecheck(const std::vector<std::string>& args, const PrecheckContext& context);

}  // namespace vantric::precheck
