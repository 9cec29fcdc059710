/*
 * Answers the file browser's questions from the service runtime. It gives the session user's
 * identity, the settings' folders, and sends a show-in-file-manager message to the desktop app.
 */
#include "service/assembly/files_parts.h"

#include "base/utf16.h"
#include "service/core/host/service_runtime.h"
#include "service/core/ui/app_messages.h"

namespace vantric::service {

std::optional<platform::UserIdentity> ServiceFilesHost::DesktopUser() {
    const std::optional<uid_t> uid = runtime_.SessionUid();
    // No session uid means no desktop user; the identity is looked up only when there is one.
    return uid ? platform::IdentityOf(*uid) : std::nullopt;
}

// Copies the whole settings record on each call and returns only its folders.
UserFolders ServiceFilesHost::KnownFolders() { return runtime_.settings.Copy().folders; }

void ServiceFilesHost::ShowInFileManager(std::u16string_view path) {
    SendToApp(runtime_.pipe.get(), AppMsg::ShowInExplorer, Utf16LeBytes(path, true));
}

}  // namespace vantric::service
