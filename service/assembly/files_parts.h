// The file browser's view of the service (the desktop user, the settings' known folders,
// the desktop app) and of the data channel, for phones' sessions and peers' file messages.
#pragma once

#include "service/core/files/files_host.h"

namespace vantric {
struct ChannelApi;
}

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

class ChannelPeerFileLink : public PeerFileLink {
public:
    explicit ChannelPeerFileLink(const ChannelApi& api) : api_(api) {}

    int Send(uint64_t peerId, std::span<const uint8_t> message) override;
    uint64_t BufferedAmount(uint64_t peerId) override;

private:
    const ChannelApi& api_;
};

}  // namespace vantric::service
