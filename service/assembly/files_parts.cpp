#include "service/assembly/files_parts.h"

#include "base/utf16.h"
#include "libs/channel/binding/channel_binding.h"
#include "service/core/host/service_runtime.h"
#include "service/core/phone/app_messages.h"

namespace vantric::service {

std::optional<platform::UserIdentity> ServiceFilesHost::DesktopUser() {
    const std::optional<uid_t> uid = runtime_.SessionUid();
    return uid ? platform::IdentityOf(*uid) : std::nullopt;
}

UserFolders ServiceFilesHost::KnownFolders() { return runtime_.settings.Copy().folders; }

void ServiceFilesHost::ShowInFileManager(std::u16string_view path) {
    SendToApp(runtime_.pipe.get(), AppMsg::ShowInExplorer, Utf16LeBytes(path, true));
}

int ChannelPeerFileLink::Send(uint64_t peerId, std::span<const uint8_t> message) {
    if (!api_.sendToDataChannel) return -1;
    return api_.sendToDataChannel(peerId, message.data(), static_cast<uint32_t>(message.size()));
}

uint64_t ChannelPeerFileLink::BufferedAmount(uint64_t peerId) {
    return api_.getBufferedAmount ? api_.getBufferedAmount(peerId) : 0;
}

}  // namespace vantric::service
