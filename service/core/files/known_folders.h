// The user's known folders as the settings hold them (the desktop app reads the session
// user's XDG folders into them).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/settings/settings_record.h"

namespace vantric::service {

// The folders a root listing shows to phones: Desktop, Pictures, Documents, Downloads,
// Music, Videos; and to peers: Desktop, Documents, Downloads, Music, Pictures, Videos.
// Unset folders are left out.
std::vector<std::u16string> PhoneRootFolders(const UserFolders& folders);
std::vector<std::u16string> PeerRootFolders(const UserFolders& folders);

// The folder of a peer's known-folder code: 0 AppData, 1 Desktop, 2 Pictures, 3 Documents,
// 4 Downloads, 5 Music, 6 Videos; none for other codes.
std::optional<std::u16string> KnownFolderOfCode(const UserFolders& folders, uint8_t code);

}  // namespace vantric::service
