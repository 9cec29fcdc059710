// What the phone-session fuzz targets share: a files host without a desktop user, so every
// file action is refused before it touches a file (only the messages are read), and input
// sinks that read every byte they are given.
#pragma once

#include "fuzz/phone_dispatch_support.h"
#include "service/core/files/files_host.h"

namespace vantric::service {

class NoUserFilesHost : public FilesHost {
public:
    std::optional<platform::UserIdentity> DesktopUser() override { return std::nullopt; }
    UserFolders KnownFolders() override { return {}; }
    void ShowInFileManager(std::u16string_view path) override { touched += path.size(); }
    size_t touched = 0;
};

}  // namespace vantric::service
