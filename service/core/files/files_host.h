// What the file browser takes from the rest of the service, and the data-channel side of a
// peer's transfers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

class PeerFileLink {
public:
    virtual ~PeerFileLink() = default;
    // 0 when the message was queued on the peer's data channel.
    virtual int Send(uint64_t peerId, std::span<const uint8_t> message) = 0;
    // Bytes queued on that channel and not yet on the wire (0 for an unknown peer).
    virtual uint64_t BufferedAmount(uint64_t peerId) = 0;
};

}  // namespace vantric::service
