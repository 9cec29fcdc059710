// The service's error report: one syslog line "<step> failed with <error>" under the
// identity "QuorelService", at most 80 characters.
#pragma once

#include <string>

namespace vantric::platform {

std::string FormatServiceError(const char* step, int error);
void ReportServiceError(const char* step, int error);

}  // namespace vantric::platform
