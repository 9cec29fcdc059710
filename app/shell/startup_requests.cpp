/*
 * Runs the desktop app's first requests to the service in a fixed order: the start notice, the
 * app-path check, the user folders, then the settings. Results are written into the caller's copy.
 * When the service reports the app path missing, or holds no AppData folder, the app fills and
 * sends its own folders. The settings blob is deserialized into the copy only after it passes
 * IsWholeSettingsBlob.
 */
#include "app/shell/startup_requests.h"

#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "app/shell/service_link.h"
#include "app/shell/settings_exchange.h"
#include "base/log.h"
#include "common/pipe/pipe_message.h"
#include "common/settings/settings_blob.h"

namespace vantric::app {
namespace {

// The hook may fill copy.folders before they are sent as raw bytes; a failed send is only logged.
void SendUserFolders(ServiceLink& service, SettingsRecord& copy, const StartupHooks& hooks) {
    if (hooks.fillUserFolders) hooks.fillUserFolders(copy.folders);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&copy.folders);
    if (!service.Notify(ServiceOp::SetUserFolders, std::span(bytes, sizeof(UserFolders))))
        VLOG_WARN("startup", "the user folders did not reach the service");
}

}  // namespace

void RunStartupRequests(ServiceLink& service, SettingsRecord& copy, const StartupHooks& hooks) {
    // The result is ignored; the remaining requests go out either way.
    service.Notify(ServiceOp::AppStarted);

    const std::optional<std::vector<uint8_t>> pathMissing = service.Request(ServiceOp::IsAppPathMissing, {}, 1);
    // Only a one-byte reply of 1 counts as missing. A failed exchange or any other answer takes
    // the else path.
    if (pathMissing && pathMissing->size() == 1 && (*pathMissing)[0] == 1) {
        if (hooks.enableAutostart) hooks.enableAutostart(copy);
        SendUserFolders(service, copy, hooks);
    } else {
        const std::optional<std::vector<uint8_t>> folders =
            service.Request(ServiceOp::GetUserFolders, {}, kProgramMaxPipeMessageSize);
        if (folders && folders->size() == sizeof(UserFolders)) {
            std::memcpy(&copy.folders, folders->data(), sizeof(UserFolders));
        } else if (folders) {
            VLOG_WARN("startup", "user folders reply of %zu bytes ignored", folders->size());
        }
        // If the AppData folder starts with NUL, whether the service sent none or its reply was
        // rejected, the app supplies its own folders.
        if (copy.folders.specialFolderAppData[0] == 0) SendUserFolders(service, copy, hooks);
    }

    const std::optional<std::vector<uint8_t>> blob =
        service.Request(ServiceOp::GetSettings, {}, kProgramMaxPipeMessageSize);
    // A failed exchange returns without logging, and the copy keeps its earlier settings.
    if (!blob) return;
    if (!IsWholeSettingsBlob(*blob) || DeserializeSettings(copy, blob->data(), blob->size()) != 0)
        VLOG_WARN("startup", "settings reply of %zu bytes ignored", blob->size());
}

}  // namespace vantric::app
