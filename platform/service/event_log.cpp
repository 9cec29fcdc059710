/*
 * Formats a failed step and its error number as one line and writes it to syslog at error level
 * under the daemon facility.
 */
#include "platform/service/event_log.h"

#include <syslog.h>

#include <cstdio>

namespace vantric::platform {

std::string FormatServiceError(const char* step, int error) {
    char text[81];
    // snprintf cuts the text to 80 characters plus the terminator, so a long step name is
    // truncated.
    std::snprintf(text, sizeof text, "%s failed with %d", step, error);
    return text;
}

void ReportServiceError(const char* step, int error) {
    const std::string text = FormatServiceError(step, error);
    openlog("QuorelService", LOG_PID, LOG_DAEMON);
    syslog(LOG_ERR, "%s", text.c_str());
    closelog();
}

}  // namespace vantric::platform
