// What the file browser takes from the rest of the service.
#pragma once

#include <optional>
#include <string_view>

#include "common/settings/settings_record.h"
#include "platform/process/user_identity.h"

namespace vantric::service {

class FilesHost {
public:
    virtual ~FilesHost() = default;
    // The user of the active desktop session, whose identity every file action takes; none
    // refuses the actions.
    virtual std::optional<platform::UserIdentity> DesktopUser() = 0;
    // The user's known folders (the settings' copy).
    virtual UserFolders KnownFolders() = 0;
    // Shows a folder or file in the desktop's file manager (the desktop app opens it).
    virtual void ShowInFileManager(std::u16string_view path) = 0;
};

}  // namespace vantric::service
