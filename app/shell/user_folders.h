// The user's folders that the service needs (where received pictures go, the folders listed
// to phones), from the XDG user folders (xdg-user-dirs).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/settings/settings_record.h"

namespace vantric::app {

// The folder of an XDG user-folder name (DESKTOP, PICTURES, DOCUMENTS, DOWNLOAD, MUSIC,
// VIDEOS): from $XDG_CONFIG_HOME/user-dirs.dirs, else the xdg-user-dirs default under $HOME.
std::optional<std::string> XdgUserFolder(std::string_view name);

// Fills the eight paths (the application-data one is $XDG_DATA_HOME + "/Quorel/Vantric");
// each folder is made when missing, as the service writes into them; a folder that cannot
// be found keeps its previous value. Paths are cut to fit their field.
void FillUserFolders(UserFolders& folders);

}  // namespace vantric::app
