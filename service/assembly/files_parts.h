// The file browser's view of the service (the desktop user, the settings' known folders,
// the desktop app), for phones' sessions and peers' file messages.
#pragma once

#include "service/core/files/files_host.h"

namespace vantric::service {

struct ServiceRuntime;

class ServiceFilesHost : public FilesHost {
public:
    explicit ServiceFilesHost(ServiceRuntime& runtime) : runtime_(runtime) {}

    std::optional<platform::UserIdentity> DesktopUser() override;
    UserFolders KnownFolders() override;
    // AppMsg::ShowInExplorer with the path and its NUL.
    void ShowInFileManager(std::u16string_view path) override;

private:
    ServiceRuntime& runtime_;
};

}  // namespace vantric::service
