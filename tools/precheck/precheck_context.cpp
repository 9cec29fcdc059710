/*
 * Example: "/opt/app/checker" gives "/opt/app", a path without a slash gives ".", and "/checker"
 * gives "".
 */
#include "tools/precheck/precheck_context.h"

namespace vantric::precheck {

std::string ProgramFolder(const PrecheckContext& context) {
    const size_t slash = context.exePath.rfind('/');
    return slash == std::string::npos ? std::string(".") : context.exePath.substr(0, slash);
}

}  // namespace vantric::precheck
