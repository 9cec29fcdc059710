/*
 * Gives the install and uninstall verbs usage events without making a settings store. The hardware
 * id comes only from a store that already exists, and is empty otherwise. QueueUsageEvent maps the
 * three known event names to their tracking calls and is shared with the service assembly.
 */
#include "service/assembly/setup_verb_modules.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "base/log.h"
#include "base/runtime_config.h"
#include "platform/store/store.h"
#include "service/remote/cloud/hardware_id.h"

namespace vantric::service {
namespace {

// The stored hardware id, or empty when there is no store yet.
std::string ExistingHardwareId() {
    const std::string path = RuntimeConfig::Get().StorePath();
    // A missing store file gives an empty id without opening anything.
    if (access(path.c_str(), F_OK) != 0) return {};
    platform::Store store;
    if (platform::Store::Open(path, store) != platform::ERROR_SUCCESS) return {};
    return GetHardwareId(store);
}

}  // namespace

void QueueUsageEvent(AnalyticsQueue& queue, const char* event) {
    if (std::strcmp(event, "install") == 0) {
        TrackInstallEvent(queue);
    } else if (std::strcmp(event, "uninstall") == 0) {
        TrackUninstallEvent(queue);
    } else if (std::strcmp(event, "open") == 0) {
        TrackOpenEvent(queue);
    } else {
        // Unknown names are logged and dropped; nothing is queued for them.
        VLOG_WARN("assembly", "unknown usage event \"%s\" not sent", event);
    }
}

SetupVerbModules::SetupVerbModules() : analytics_(AnalyticsConfig::FromConfig(ExistingHardwareId())) {}

void SetupVerbModules::TrackEvent(const char* event) { QueueUsageEvent(analytics_, event); }

}  // namespace vantric::service
